// Writes the application's icon into a hicolor icon theme folder at build time: PNGs of the
// usual sizes and the scalable SVG, all from the drawing the windows use.
//     velquor-iconfiles <output folder> <icon name>
#include "ui/toolkit/AppIcon.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: velquor-iconfiles <output folder> <icon name>\n", stderr);
        return 2;
    }
    const QString root = QFile::decodeName(argv[1]) + QStringLiteral("/hicolor");
    const QString name = QFile::decodeName(argv[2]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        const QString file = folder + u'/' + name + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !ApplicationIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "velquor-iconfiles: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    const QString folder = root + QStringLiteral("/scalable/apps");
    QFile svg(folder + u'/' + name + QStringLiteral(".svg"));
    const QByteArray content = ApplicationIconSvg();
    if (!QDir().mkpath(folder) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || svg.write(content) != content.size() || !svg.flush()) {
        std::fprintf(stderr, "velquor-iconfiles: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    return 0;
}
