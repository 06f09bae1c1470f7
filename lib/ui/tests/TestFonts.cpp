// The face names of the forms resolve to installed fonts of the same style, and Chinese text renders
// with glyphs of the font rather than boxes.
#include "UdsFonts.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>
#include <QTextLayout>
#include <gtest/gtest.h>

TEST(Fonts, FaceNamesResolveToFontsOfTheirStyle) {
    struct {
        const char* face;
        const char* family;
    } cases[] = {
        {TdsFonts::kSong, "AR PL UMing CN"},
        {TdsFonts::kKai, "AR PL UKai CN"},
        {TdsFonts::kFixed, "WenQuanYi Zen Hei Mono"},
        {TdsFonts::kYaHei, "WenQuanYi Zen Hei"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TdsFonts::ResolvedFamily(c.face).toStdString(), c.family) << c.face;
    EXPECT_EQ(QFontInfo(QApplication::font()).family().toStdString(), "AR PL UMing CN");
    EXPECT_EQ(QApplication::font().pointSize(), 9);
}

TEST(Fonts, ChineseTextHasGlyphs) {
    for (const char* face : {TdsFonts::kSong, TdsFonts::kKai, TdsFonts::kFixed, TdsFonts::kYaHei}) {
        QRawFont raw = QRawFont::fromFont(TdsFonts::Font(face, 12));
        ASSERT_TRUE(raw.isValid()) << face;
        for (QChar c : QString::fromUtf8("远程抄报税系统确定取消"))
            EXPECT_TRUE(raw.supportsCharacter(c)) << face << " lacks " << QString(c).toStdString();
    }
}
