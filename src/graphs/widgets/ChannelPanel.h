#pragma once
// One row of the setup screen's channel list: number, in-use switch, name,
// module name and range, a check mark, a level display and the "Zero" and
// "Setup" buttons. The main window fills and drives it.
#include <QFrame>
#include <QImage>

class QLabel;
class QLineEdit;

namespace kv {

class TChannelPanel : public QFrame {
public:
    explicit TChannelPanel(QWidget* Parent = nullptr);
    ~TChannelPanel() override;

    QLabel* ChannelPanel;
    QLabel* UsePanel;
    QLineEdit* NameEdit;
    QFrame* ModulePanel;
    QFrame* ModuleReadPanel;
    QLabel* ModuleNameLabel;
    QLabel* ModuleSetLabel;
    QLabel* ModuleCheck;
    QWidget* MPanel;
    QLabel* ZeroPanel;
    QLabel* SetupPanel;
    // The level display's off-screen image (MPanel's size).
    QImage Bitmap;

    // The "MCHK" check mark, 17 x 8.
    static QImage CheckMark();
    // The name in the channel's colour, on the black box where it reads
    // there, else on white.
    void SetNameColor(const QColor& c);
};

} // namespace kv
