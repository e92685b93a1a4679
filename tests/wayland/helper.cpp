// Kapsel Wayland test helper:
//   helper grab OUT.bmp         the composed desktop through the screen copy, as a BMP
//   helper outputs              the outputs: name, logical and picture rectangles, scale
//   helper window W H TITLE     a window showing a known pattern, until killed
//   helper portal PNG LOG       a stand-in desktop portal on the session bus (see portal_standin.h)
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "platform/wayland/screencopy.h"
#include "raster/dib.h"
#include "tests/wayland/portal_standin.h"

namespace {

QImage Pattern(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, (x + 3 * y) & 0xFF);
    }
    return image;
}

class PatternWindow : public QWidget {
public:
    explicit PatternWindow(int w, int h) : m_w(w), m_h(h) { resize(w, h); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Device pixels: the pattern is the same however the output scales.
        const qreal s = devicePixelRatioF();
        QImage image = Pattern(static_cast<int>(width() * s), static_cast<int>(height() * s));
        image.setDevicePixelRatio(s);
        p.drawImage(0, 0, image);
    }

private:
    int m_w, m_h;
};

int Grab(const char* out)
{
    auto sc = platform::wayland::ScreenCopy::Open();
    if (!sc) {
        std::fprintf(stderr, "no screen copy\n");
        return 2;
    }
    gdi::BitmapPtr image = sc->GrabDesktop();
    if (!image) {
        std::fprintf(stderr, "grab failed\n");
        return 1;
    }
    auto dc = gdi::Dc::CreateCompatible(nullptr);
    dc->SelectObject(image);
    return raster::SaveDcToBmpFile(out, *dc, gdi::RECT{0, 0, image->Width(), image->Height()}) ? 0 : 1;
}

int Outputs()
{
    auto sc = platform::wayland::ScreenCopy::Open();
    if (!sc)
        return 2;
    for (const auto& o : sc->Outputs())
        std::printf("%s %d,%d %dx%d -> %d,%d %dx%d scale %.3f\n", o.name.c_str(), o.logical.left, o.logical.top,
                    o.logical.Width(), o.logical.Height(), o.device.left, o.device.top, o.device.Width(),
                    o.device.Height(), o.scale);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "grab") == 0)
        return Grab(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "outputs") == 0)
        return Outputs();
    if (argc >= 4 && std::strcmp(argv[1], "portal") == 0)
        return RunPortalStandIn(argc, argv);
    if (argc >= 5 && std::strcmp(argv[1], "window") == 0) {
        QApplication app(argc, argv);
        PatternWindow w(std::atoi(argv[2]), std::atoi(argv[3]));
        w.setWindowTitle(QString::fromLocal8Bit(argv[4]));
        w.show();
        return app.exec();
    }
    std::fprintf(stderr, "usage: see the source\n");
    return 2;
}
