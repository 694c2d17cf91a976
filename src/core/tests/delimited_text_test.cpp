#include <gtest/gtest.h>

#include "core/delimited_text.h"

namespace {

QString Rows(const TDelimitedText& t) {
    QStringList out;
    for (const TDelimitedRow& r : t.rows) out << QString::number(r.line) + ":" + r.fields.join('|');
    for (const TDelimitedError& e : t.errors) out << "E" + QString::number(e.line);
    return out.join(" / ");
}

TEST(DelimitedText, ReadsQuotedFieldsWithoutShiftingRows) {
    struct Case {
        const char* data;
        TSeparator separator;
        const char* rows;
    };
    const Case cases[] = {
        {"a,b,c\n1,2,3\n", TSeparator::Comma, "1:a|b|c / 2:1|2|3"},
        {"a,b\r\n1,2", TSeparator::Comma, "1:a|b / 2:1|2"},
        {"\xEF\xBB\xBFx;y\n", TSeparator::Semicolon, "1:x|y"},
        {"x\ty,z\n", TSeparator::Tab, "1:x|y,z"},
        {"\"a,b\",\"say \"\"hi\"\"\",\"\"\n", TSeparator::Comma, "1:a,b|say \"hi\"|"},
        {"\"two\nlines\",x\nnext,row\n", TSeparator::Comma, "1:two\nlines|x / 3:next|row"},
        {"a,,\n\n,b\n", TSeparator::Comma, "1:a|| / 3:|b"},
        {"caf\xC3\xA9,\xE2\x82\xAC 5\n", TSeparator::Comma, "1:café|€ 5"},
        // A quote left open loses its own line only; text after a closing quote is an error.
        {"ok,1\n\"open,2\nok,3\n", TSeparator::Comma, "1:ok|1 / 3:ok|3 / E2"},
        {"\"a\"b,1\nok,2\n", TSeparator::Comma, "2:ok|2 / E1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rows(ReadDelimitedText(QByteArray(c.data), c.separator)), QString(c.rows))
            << c.data;
}

TEST(DelimitedText, TextThatIsNotUtf8IsRefusedWithItsLines) {
    const TDelimitedText t = ReadDelimitedText("ok,1\ncaf\xE9,2\n", TSeparator::Comma);
    EXPECT_TRUE(t.rows.isEmpty());
    ASSERT_EQ(t.errors.size(), 1);
    EXPECT_EQ(t.errors[0].line, 2);
}

TEST(DelimitedText, WrittenLinesReadBackTheSame) {
    const QStringList fields = {"plain", "with,comma", "say \"hi\"", "two\nlines", " pad", ""};
    for (TSeparator s : {TSeparator::Comma, TSeparator::Semicolon, TSeparator::Tab}) {
        const QString line = DelimitedLine(fields, s);
        const TDelimitedText t = ReadDelimitedText((line + "\n").toUtf8(), s);
        ASSERT_EQ(t.rows.size(), 1) << line.toStdString();
        EXPECT_EQ(t.rows[0].fields, fields) << line.toStdString();
    }
    EXPECT_EQ(GuessSeparator("a;b;\"c,d\"\n1,2,3"), TSeparator::Semicolon);
    EXPECT_EQ(GuessSeparator("a\tb\n"), TSeparator::Tab);
    EXPECT_EQ(GuessSeparator("one field"), TSeparator::Comma);
    EXPECT_EQ(SeparatorNamed("Tab"), TSeparator::Tab);
    EXPECT_FALSE(SeparatorNamed("pipe").has_value());
}

}  // namespace
