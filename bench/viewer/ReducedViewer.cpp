// The yardstick of the first paint of a photo: a small Qt viewer that opens the JPEG named on its
// command line with libjpeg's reduced-size decode (the smallest of 1/8, 1/4, 1/2 and whole at
// which the picture fitted into its window is drawn no larger than decoded) and shows it fitted in a window of the given size. At its first paint it logs
// "the first picture was painted" with the time, as the program does, and with --quit it ends
// there. Usage: vellanor_reduced_viewer [--quit] [--size WxH] photo.jpg
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

namespace {

struct Failure : jpeg_error_mgr
{
    std::jmp_buf jump;
};

[[noreturn]] void fail(j_common_ptr info)
{
    std::longjmp(static_cast<Failure *>(info->err)->jump, 1);
}

// The photo reduced for drawing fitted into `fit`; null when it cannot be read.
QImage reducedDecode(const QString &path, QSize fit)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return {};
    jpeg_decompress_struct info{};
    Failure error{};
    info.err = jpeg_std_error(&error);
    error.error_exit = fail;
    QImage image;
    if (setjmp(error.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        const double wanted = std::min(double(fit.width()) / info.image_width, double(fit.height()) / info.image_height);
        unsigned eighths = 1;
        while (eighths < 8 && eighths < wanted * 8 - 1e-9)
            eighths *= 2;
        info.scale_num = eighths;
        info.scale_denom = 8;
        info.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&info);
        image = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGBA8888);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = image.scanLine(int(info.output_scanline));
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
    } else {
        image = QImage();
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return image;
}

class Viewer : public QWidget
{
public:
    Viewer(QString path, bool quit)
        : path(std::move(path))
        , quit(quit)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (picture.isNull())
            picture = reducedDecode(path, size() * devicePixelRatio());
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        if (picture.isNull())
            return;
        const QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF at(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(at, picture);
        painter.end();
        if (!logged) {
            logged = true;
            std::printf("%s info vellanor.app: the first picture was painted\n",
                        qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))));
            std::fflush(stdout);
            if (quit)
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
    }

private:
    QString path;
    bool quit;
    bool logged = false;
    QImage picture;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    const bool quit = arguments.removeAll(QStringLiteral("--quit")) > 0;
    QSize size(1280, 800);
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--size")); at >= 0 && at + 1 < arguments.size()) {
        const QStringList parts = arguments.at(at + 1).split(QLatin1Char('x'));
        if (parts.size() == 2)
            size = QSize(parts[0].toInt(), parts[1].toInt());
        arguments.remove(at, 2);
    }
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: vellanor_reduced_viewer [--quit] [--size WxH] photo.jpg\n");
        return 2;
    }
    Viewer viewer(arguments.first(), quit);
    viewer.resize(size);
    viewer.show();
    return app.exec();
}
