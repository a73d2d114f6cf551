#include "app/Logging.h"
#include "document/widgets/LiveMaskQuestionBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    qSetMessagePattern(QString::fromLatin1(kLogMessagePattern));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellanor"));
    QApplication::setApplicationVersion(QStringLiteral("1.4.9"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tavrisk.Vellanor"));
    LiveMaskQuestionBox::install();
    qCInfo(lcApp).noquote() << "Vellanor" << QApplication::applicationVersion() << "on Qt" << qVersion()
                            << "platform" << QGuiApplication::platformName();

    // The main window and its workspace are not part of this build yet: say so instead of
    // pretending to open anything.
    QTextStream(stderr) << "Vellanor " << QApplication::applicationVersion()
                        << ": the editor window is not available in this build yet.\n";
    return 0;
}
