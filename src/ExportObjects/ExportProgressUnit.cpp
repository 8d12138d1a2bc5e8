#include "ExportObjects/ExportProgressUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/Named.h"

#include <chrono>

namespace kv {

namespace {

// Sizes designed at 120 dots per inch.
int scaled(int n)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int ppi = screen ? int(screen->logicalDotsPerInch()) : 96;
    return (n * ppi + 60) / 120;
}

} // namespace

TExportProgressForm::TExportProgressForm(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowMinMaxButtonsHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle("Export progress");
    setFixedSize(scaled(527), scaled(68));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    CaptionPanel = Named(new QLabel(QString::fromStdString(Caption), this), "CaptionPanel");
    CaptionPanel->setAlignment(Qt::AlignCenter);
    CaptionPanel->setFrameShape(QFrame::Panel);
    CaptionPanel->setFrameShadow(QFrame::Raised);
    QFont font("Arial");
    font.setPixelSize(scaled(13));
    font.setBold(true);
    CaptionPanel->setFont(font);
    CaptionPanel->setFixedHeight(scaled(35));
    layout->addWidget(CaptionPanel);

    Panel2 = Named(new QFrame(this), "Panel2");
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFrameShadow(QFrame::Raised);
    Panel2->setFixedHeight(scaled(33));
    auto* inner = new QVBoxLayout(Panel2);
    inner->setContentsMargins(scaled(3), scaled(3), scaled(3), scaled(3));
    ProgressGauge = Named(new QProgressBar(Panel2), "ProgressGauge");
    ProgressGauge->setRange(0, 100);
    ProgressGauge->setValue(0);
    ProgressGauge->setAlignment(Qt::AlignCenter);
    inner->addWidget(ProgressGauge);
    layout->addWidget(Panel2);

    const QRect area = mainWindow ? mainWindow->frameGeometry()
                                  : (QGuiApplication::primaryScreen()
                                         ? QGuiApplication::primaryScreen()->availableGeometry()
                                         : QRect(0, 0, width(), height()));
    move(area.center() - rect().center());
}

void TExportProgressForm::Show()
{
    show();
    raise();
    activateWindow();
    // The export runs without an event loop, and a window that the window
    // system has not shown yet takes no paint: until it has, the whole run
    // would show an empty frame. Its showing is waited for (a bounded time,
    // user input left queued), then the form paints.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    QWindow* window = windowHandle();
    while (window && !window->isExposed() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
        if (!window->isExposed())
            QThread::msleep(5);
    }
    repaint();
}

void TExportProgressForm::closeEvent(QCloseEvent* event) { event->ignore(); }

void TExportProgressForm::SetCaption(const std::string& text)
{
    TExportProgress::SetCaption(text);
    CaptionPanel->setText(QString::fromStdString(text));
    // The export runs without an event loop: paint now.
    CaptionPanel->repaint();
}

void TExportProgressForm::SetProgress(int32_t percent)
{
    TExportProgress::SetProgress(percent);
    if (ProgressGauge->value() != percent) {
        ProgressGauge->setValue(percent);
        ProgressGauge->repaint();
    }
}

std::function<std::unique_ptr<TExportProgress>(TExportObject&)> ExportProgressFactory(QWidget* mainWindow)
{
    return [mainWindow](TExportObject&) -> std::unique_ptr<TExportProgress> {
        return std::make_unique<TExportProgressForm>(mainWindow);
    };
}

namespace {

// The progress window of the run under way: shown only while a run lasts.
TExportProgressForm* ShownProgressForm()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = dynamic_cast<TExportProgressForm*>(w); form && form->isVisible())
            return form;
    return nullptr;
}

// A box during a run belongs to the progress window, which stays on top of
// the main window: on the main window it would open behind it, its OK out
// of reach. It stays on top itself as well.
void ExportBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text)
{
    TExportProgressForm* progress = ShownProgressForm();
    QWidget* owner = progress ? progress : parent;
    QMessageBox box(icon, QString(), QString::fromStdString(text), QMessageBox::Ok, owner);
    if (owner == progress)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

} // namespace

void ShowExportErrorBox(QWidget* parent, const std::string& text)
{
    ExportBox(parent, QMessageBox::Critical, text);
}

void ShowExportMessageBox(QWidget* parent, const std::string& text)
{
    ExportBox(parent, QMessageBox::Information, text);
}

} // namespace kv
