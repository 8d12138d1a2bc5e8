#include "graphs/widgets/ChannelPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "graphs/widgets/ChannelNameLabel.h"

namespace kv {

namespace {

QLabel* ButtonPanel(QWidget* parent, const QString& caption, int bevel, int x, int w)
{
    auto* l = new QLabel(caption, parent);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setLineWidth(bevel);
    l->setAlignment(Qt::AlignCenter);
    l->setAutoFillBackground(true);
    l->setGeometry(x, 0, w, 32);
    return l;
}

} // namespace

QImage TChannelPanel::CheckMark()
{
    QImage img(17, 8, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QPen(QColor(0, 128, 0), 2));
    p.drawLine(5, 4, 7, 7);
    p.drawLine(7, 7, 13, 1);
    return img;
}

TChannelPanel::TChannelPanel(QWidget* parent) : QFrame(parent)
{
    Guarded("ChannelPanel.Create", [&] {
        setFrameShape(QFrame::NoFrame);
        setFixedHeight(32);
        setAutoFillBackground(true);
        resize(672, 32);
        ChannelPanel = new QLabel(this);
        ChannelPanel->setAlignment(Qt::AlignCenter);
        ChannelPanel->setGeometry(0, 0, 30, 32);
        UsePanel = ButtonPanel(this, QString::fromStdString(MsgStrings().GetMsgByIndex(25)), 2, 30, 68);
        QFont bold = UsePanel->font();
        bold.setBold(true);
        UsePanel->setFont(bold);
        NameEdit = new QLineEdit(QString::fromStdString(MsgStrings().GetMsgByIndex(23) + " 0"), this);
        NameEdit->setGeometry(98, 1, 118, 30);
        QPalette np = NameEdit->palette();
        np.setColor(QPalette::Base, Qt::black);
        np.setColor(QPalette::Text, Qt::white);
        NameEdit->setPalette(np);
        ModulePanel = new QFrame(this);
        ModulePanel->setFrameShape(QFrame::Panel);
        ModulePanel->setFrameShadow(QFrame::Raised);
        ModulePanel->setGeometry(216, 0, 159, 32);
        ModuleReadPanel = new QFrame(ModulePanel);
        ModuleReadPanel->setGeometry(ModulePanel->width() - 4, 1, 3, 3);
        ModuleReadPanel->setAutoFillBackground(true);
        QPalette rp = ModuleReadPanel->palette();
        rp.setColor(QPalette::Window, rp.color(QPalette::Dark));
        ModuleReadPanel->setPalette(rp);
        ModuleReadPanel->hide();
        ModuleNameLabel = new QLabel(QString::fromStdString(MsgStrings().GetMsg("NoModule")), ModulePanel);
        ModuleNameLabel->setGeometry(8, 1, 149, 16);
        QFont nf = ModuleNameLabel->font();
        nf.setPixelSize(15);
        nf.setBold(true);
        ModuleNameLabel->setFont(nf);
        ModuleSetLabel = new QLabel("-5 V .. 5 V", ModulePanel);
        ModuleSetLabel->setGeometry(8, 15, 149, 13);
        QFont sf = ModuleSetLabel->font();
        sf.setPixelSize(11);
        ModuleSetLabel->setFont(sf);
        ModuleCheck = new QLabel(ModulePanel);
        ModuleCheck->setGeometry(ModulePanel->width() - 20, 2, 17, 8);
        ModuleCheck->setPixmap(QPixmap::fromImage(CheckMark()));
        ModuleCheck->hide();
        MPanel = new QWidget(this);
        MPanel->setGeometry(375, 0, 172, 32);
        Bitmap = QImage(172, 32, QImage::Format_RGB32);
        Bitmap.fill(palette().color(QPalette::Button));
        ZeroPanel = ButtonPanel(this, QString::fromStdString(MsgStrings().GetMsg("ZeroChannel")), 1, 547, 56);
        SetupPanel = ButtonPanel(this, QString::fromStdString(MsgStrings().GetMsg("GoToChannelSetup")), 2, 603, 69);
    });
}

TChannelPanel::~TChannelPanel() = default;

void TChannelPanel::SetNameColor(const QColor& c)
{
    QPalette p = NameEdit->palette();
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Base, LegibleBase(c, Qt::black));
    NameEdit->setPalette(p);
}

} // namespace kv
