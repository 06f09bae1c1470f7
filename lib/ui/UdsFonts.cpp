/*
 * Registers font substitutions so that the face names the forms ask for fall back to installed
 * faces of the same style, and builds fonts by face name and size. Font and ResolvedFamily depend
 * on the substitutions that Install registers.
 */
#include "UdsFonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace {

// Installed faces of each style, best first (Debian: fonts-arphic-uming, fonts-arphic-ukai,
// fonts-wqy-zenhei). The sans face comes last everywhere: it has every Chinese character.
const QStringList kSongFaces = {"AR PL UMing CN", "AR PL UMing TW", "Noto Serif CJK SC", "WenQuanYi Zen Hei"};
const QStringList kKaiFaces = {"AR PL UKai CN", "AR PL UKai TW", "AR PL UMing CN", "WenQuanYi Zen Hei"};
const QStringList kFixedFaces = {"WenQuanYi Zen Hei Mono", "Noto Sans Mono CJK SC", "DejaVu Sans Mono",
                                 "WenQuanYi Zen Hei"};
const QStringList kSansFaces = {"WenQuanYi Zen Hei", "Noto Sans CJK SC", "AR PL UMing CN"};

} // namespace

void TdsFonts::Install() {
    QFont::insertSubstitutions(kSong, kSongFaces);
    QFont::insertSubstitutions("宋体_GB2312", kSongFaces);
    QFont::insertSubstitutions(kNSong, kSongFaces);
    QFont::insertSubstitutions(kKai, kKaiFaces);
    QFont::insertSubstitutions("楷体_GB2312", kKaiFaces);
    QFont::insertSubstitutions(kFixed, kFixedFaces);
    QFont::insertSubstitutions(kYaHei, kSansFaces);
    // Placed after the substitutions, so the Song face of the default font already has its
    // fallbacks.
    QApplication::setFont(Song(9));
}

QFont TdsFonts::Font(const char* face, int points, int pixels, bool bold) {
    QFont font(QString::fromUtf8(face));
    // A pixel size wins over a point size: Font(kSong, 9, 12) gives a 12-pixel font; with neither
    // above zero, QFont's default size stays.
    if (pixels > 0)
        font.setPixelSize(pixels);
    else if (points > 0)
        font.setPointSize(points);
    font.setBold(bold);
    return font;
}

QString TdsFonts::ResolvedFamily(const char* face) {
    // QFontInfo reports the family actually matched, so a substituted name yields the installed
    // face Qt picked from its list.
    return QFontInfo(Font(face)).family();
}
