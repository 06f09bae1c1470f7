#pragma once
// The program's fonts: the face names the forms use ("宋体", "楷体", "Fixedsys", "微软雅黑") map onto
// installed fonts of the same style, so Chinese text never shows as boxes. One mapping for the whole
// program, set up by Install before the first window.
#include <QFont>
#include <QString>

class TdsFonts {
public:
    static constexpr const char* kSong = "宋体";
    static constexpr const char* kKai = "楷体";
    static constexpr const char* kFixed = "Fixedsys";
    static constexpr const char* kYaHei = "微软雅黑";
    // The fixed-pitch Song face of the certificate chooser; here the same Song fonts.
    static constexpr const char* kNSong = "新宋体";

    // Registers the substitutions and makes "宋体" 9 pt the application's font.
    static void Install();
    // A font by its face name: points > 0 sets the point size, pixels > 0 the pixel size.
    static QFont Font(const char* face, int points = 9, int pixels = 0, bool bold = false);
    static QFont Song(int points = 9) { return Font(kSong, points); }
    // The installed family a face name resolves to (for tests and the About box).
    static QString ResolvedFamily(const char* face);
};
