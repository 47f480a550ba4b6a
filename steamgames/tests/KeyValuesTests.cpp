// The KeyValues text reader: what Steam's library lists and manifests hold, and the ways a
// damaged file is refused with its line.
#include "linux/KeyValues.h"

#include <gtest/gtest.h>

using namespace Gamewarden;

TEST(KeyValues, ReadsQuotedAndBareTokensEscapesCommentsAndNesting) {
    const QByteArray text = "// written by the client\n"
                            "\"LibraryFolders\"\n"
                            "{\n"
                            "\t\"0\" // the root\n"
                            "\t{\n"
                            "\t\tpath\t\t\"/home/u/My \\\"Games\\\"\\\\x\"\n"
                            "\t\t\"apps\" { \"220\" \"5190340123\" \"550\" 128 }\n"
                            "\t}\n"
                            "\t\"label\" \"tab\\there\" [$LINUX]\n"
                            "\t\"unknown\" \"a\\qb\"\n"
                            "}\n";
    QString error;
    const auto root = KeyValues::parse(text, &error);
    ASSERT_TRUE(root) << error.toStdString();
    // The comment on the first line of the text makes no node, so the library block is the single
    // child of the root.
    ASSERT_EQ(root->children.size(), 1u);
    const KeyValues::Node* folders = root->child(u"libraryfolders"); // letter case ignored
    ASSERT_TRUE(folders);
    EXPECT_TRUE(folders->isBlock);
    const KeyValues::Node* first = folders->child(u"0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->line, 4);
    EXPECT_EQ(first->valueOf(u"PATH"), QStringLiteral("/home/u/My \"Games\"\\x"));
    const KeyValues::Node* apps = first->child(u"apps");
    ASSERT_TRUE(apps);
    // Pairs may share a line, and the quoted and bare tokens in this block are read alike.
    ASSERT_EQ(apps->children.size(), 2u);
    EXPECT_EQ(apps->children[1].key, QStringLiteral("550"));
    EXPECT_EQ(apps->children[1].value, QStringLiteral("128"));
    // The condition in brackets after the value is neither part of it nor taken for the next key.
    EXPECT_EQ(folders->valueOf(u"label"), QStringLiteral("tab\there"));
    // An escape the reader does not know keeps its backslash.
    EXPECT_EQ(folders->valueOf(u"unknown"), QStringLiteral("a\\qb"));
    EXPECT_TRUE(folders->valueOf(u"apps").isEmpty()); // a block has no value
    EXPECT_EQ(folders->child(u"missing"), nullptr);
}

TEST(KeyValues, DamagedTextIsRefusedWithItsLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"\"AppState\"\n{\n\t\"appid\" \"220\n", "line 3: the quoted text opened here has no closing quote"},
        {"\"AppState\"\n{\n\t\"appid\" \"220\"\n",
         "line 4: the file ends inside the block \"AppState\" opened at line 1"},
        {"\"a\" \"b\"\n}\n", "line 2: a closing brace without a block"},
        {"{\n}\n", "line 1: a block without a key"},
        {"\"AppState\"\n{\n\t\"appid\"\n}\n", "line 3: the key \"appid\" has no value"},
        {"\"lonely\"", "line 1: the key \"lonely\" has no value"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(KeyValues::parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.text;
    }
}

TEST(KeyValues, DepthAndSizeAreBounded) {
    QByteArray deep;
    for (int i = 0; i < 33; ++i)
        deep += "k {";
    deep += QByteArray(33, '}');
    QString error;
    EXPECT_FALSE(KeyValues::parse(deep, &error));
    EXPECT_EQ(error, QStringLiteral("line 1: blocks nest deeper than 32 levels"));
    // Dropping the first "k {" (three characters) and one closing brace leaves 32 balanced levels.
    deep.remove(0, 3);
    deep.chop(1);
    EXPECT_TRUE(KeyValues::parse(deep, &error)) << error.toStdString(); // exactly 32 is fine

    // Blanks alone would parse, so the refusal can come from nothing but the size, 100 bytes
    // against 99.
    EXPECT_FALSE(KeyValues::parse(QByteArray(100, ' '), &error, {.maximumDepth = 32, .maximumBytes = 99}));
    EXPECT_EQ(error, QStringLiteral("larger than 99 bytes"));
    EXPECT_TRUE(KeyValues::parse("", &error)); // an empty file holds no entries
    // The three leading bytes are the UTF-8 byte order mark, which must not become part of the
    // first key.
    const auto marked = KeyValues::parse("\xEF\xBB\xBF\"AppState\" { \"appid\" \"220\" }", &error);
    ASSERT_TRUE(marked) << error.toStdString();
    EXPECT_EQ(marked->child(u"AppState")->valueOf(u"appid"), QStringLiteral("220"));
}
