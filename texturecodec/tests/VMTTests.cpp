// Material reading in both parse modes, writing byte for byte, and the node tree.

#include "texturecodec/VMTFile.h"
#include "texturecodec/VLInterface.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace Texcodex;
using namespace Texcodex::Nodes;

namespace {

// A compact picture of a tree: name:type=value, groups as name{...}.
std::string Describe(const CVMTNode& node) {
    // A group s holding integer a and an empty group g comes out as s{a:i=1,g{}}. Child order is
    // kept, so a comparison of two descriptions also checks order.
    std::string out = node.GetName();
    // The type tag decides which class the node is cast to, so each case must cast to the class
    // that reports that tag.
    switch (node.GetType()) {
    case NODE_TYPE_GROUP: {
        const auto& group = static_cast<const CVMTGroupNode&>(node);
        out += "{";
        for (uint32_t i = 0; i < group.GetNodeCount(); ++i) {
            if (i) out += ",";
            out += Describe(*group.GetNode(i));
        }
        return out + "}";
    }
    case NODE_TYPE_STRING:
        return out + ":s=" + static_cast<const CVMTStringNode&>(node).GetValue();
    case NODE_TYPE_INTEGER:
        return out + ":i=" + std::to_string(static_cast<const CVMTIntegerNode&>(node).GetValue());
    case NODE_TYPE_SINGLE: {
        char text[32];
        // %g drops trailing zeros, so 1e3 reads 1000 and -0.25 stays as it is, where
        // std::to_string would give six decimals. It also keeps the text far below 32 characters.
        std::snprintf(text, sizeof text, "%g",
                      static_cast<double>(static_cast<const CVMTSingleNode&>(node).GetValue()));
        return out + ":f=" + text;
    }
    // An unknown type gets a mark that matches no expected tree, so it fails the comparison
    // instead of vanishing.
    default:
        return out + ":?";
    }
}

// Mode 1 is the lenient one and 0 the strict one. The setting stays in the library after the test,
// so a test whose result depends on the mode must set it itself.
void SetParseMode(int mode) {
    vlSetInteger(VL_VMT_PARSE_MODE, mode);
    ASSERT_EQ(vlGetInteger(VL_VMT_PARSE_MODE), mode);
}

// One text with its expected outcome in both modes. An outcome that starts with "Error parsing"
// means the load must fail with exactly that message; any other is a tree as written by Describe.
struct ParseCase {
    const char* name;
    const char* text;
    const char* lenient; // tree, or the error message
    const char* strict;
};

const ParseCase parseCases[] = {
    {"quoted attribute", "\"LightmappedGeneric\"\n{\n\"$basetexture\" \"brick/wall\"\n}\n",
     "LightmappedGeneric{$basetexture:s=brick/wall}", "LightmappedGeneric{$basetexture:s=brick/wall}"},
    {"integer, single and strings",
     "VertexLitGeneric\n{\n$a 12\n$b -0.25\n$c 1 2\n$d 3x\n$e \"7\"\n$f +4\n$g 1e3\n}\n",
     "VertexLitGeneric{$a:i=12,$b:f=-0.25,$c:s=1 2,$d:s=3x,$e:s=7,$f:i=4,$g:f=1000}",
     "VertexLitGeneric{$a:i=12,$b:f=-0.25,$c:s=1 2,$d:s=3x,$e:s=7,$f:i=4,$g:f=1000}"},
    {"words joined by single spaces", "s\n{\n$x  a \t b   c\n}", "s{$x:s=a b c}", "s{$x:s=a b c}"},
    {"nested groups, brace on the next line and on the same line",
     "s\n{\n\"proxies\"\n{\nsine {\n\"rate\" 2\n}\n}\n}\n", "s{proxies{sine{rate:i=2}}}",
     "s{proxies{sine{rate:i=2}}}"},
    {"comments, blank lines and CR LF",
     "// leading\r\n\r\n\"s\" // after the name\r\n{\r\n  \"$a\" \"b\" // trailing\r\n}\r\n// end",
     "s{$a:s=b}", "s{$a:s=b}"},
    {"two quoted pairs on one line", "s\n{\n\"a\" \"1\" \"b\" \"2\"\n}\n", "s{a:s=1,b:s=2}",
     "s{a:s=1,b:s=2}"},
    {"empty body", "s{}", "s{}", "s{}"},
    {"missing close brace", "\"s\"\n{\n\"$a\" \"b\"", "s{$a:s=b}",
     "Error parsing material on line 3 (expected close brace or group name or attribute name)."},
    {"unquoted value at the end of the text", "s\n{\n$a 5", "s{$a:i=5}",
     "Error parsing material on line 3 (expected newline)."},
    {"second top-level body", "s\n{\n$a 1\n}\n{\n$b 2\n}\n", "s{$a:i=1,$b:i=2}",
     "Error parsing material on line 5 (expected end of file)."},
    {"text after the body", "s\n{\n}\nmore\n", "Error parsing material on line 4 (expected end of file).",
     "Error parsing material on line 4 (expected end of file)."},
    {"lone slash", "s\n{\n/ x\n}", "Error parsing material on line 3 (expected comment string).",
     "Error parsing material on line 3 (expected comment string)."},
    {"line feed inside a quoted value", "s\n{\n\"$a\" \"brick\nwall\"\n}",
     "Error parsing material on line 4 (newline in string).",
     "Error parsing material on line 4 (newline in string)."},
    {"unterminated quote", "s\n{\n\"$a", "Error parsing material on line 3 (expected closing quote).",
     "Error parsing material on line 3 (expected closing quote)."},
    {"empty text", "", "Error parsing material on line 1 (expected shader name).",
     "Error parsing material on line 1 (expected shader name)."},
    {"brace instead of a shader name", "{\n}", "Error parsing material on line 1 (expected shader name).",
     "Error parsing material on line 1 (expected shader name)."},
    {"no open brace", "s\n$a 1\n", "Error parsing material on line 2 (expected open brace).",
     "Error parsing material on line 2 (expected open brace)."},
    {"brace where a name belongs", "s\n{\n{\n}",
     "Error parsing material on line 3 (expected close brace or group name or attribute name).",
     "Error parsing material on line 3 (expected close brace or group name or attribute name)."},
    {"close brace after a name", "s\n{\n$a }\n}",
     "Error parsing material on line 3 (expected open brace or attribute value).",
     "Error parsing material on line 3 (expected open brace or attribute value)."},
    {"quoted text after an unquoted value", "s\n{\n$a 1 \"x\"\n}",
     "Error parsing material on line 3 (expected newline).",
     "Error parsing material on line 3 (expected newline)."},
};

// The cases run under the suite name Cases/VMTParse, so the plain tests named VMTParse further
// down do not clash with them.
class VMTParse : public ::testing::TestWithParam<ParseCase> {};

void ExpectParse(const char* text, int mode, const char* expected) {
    SetParseMode(mode);
    CVMTFile material;
    std::string input = text;
    bool loaded = material.Load(input.data(), static_cast<uint32_t>(input.size()));
    // The expected text itself tells which outcome is wanted, so no shader name in the table may
    // begin with these words.
    bool expectError = std::string(expected).starts_with("Error parsing");
    // This must stop the function on a mismatch, because GetRoot is used below only on the
    // strength of a successful load. The message shows what was met instead: the tree or the
    // error.
    ASSERT_EQ(loaded, !expectError) << (loaded ? Describe(*material.GetRoot()) : vlGetLastError());
    if (loaded) {
        EXPECT_EQ(Describe(*material.GetRoot()), expected);
    } else {
        EXPECT_STREQ(vlGetLastError(), expected);
        EXPECT_FALSE(material.IsLoaded());
    }
}

TEST_P(VMTParse, Lenient) {
    ExpectParse(GetParam().text, 1, GetParam().lenient);
}
TEST_P(VMTParse, Strict) {
    ExpectParse(GetParam().text, 0, GetParam().strict);
}

// GoogleTest accepts only letters, digits and underscores here, so "missing close brace" becomes
// missing_close_brace. Names must stay unique after this, so two that differ just in punctuation
// would collide.
INSTANTIATE_TEST_SUITE_P(Cases, VMTParse, ::testing::ValuesIn(parseCases), [](const auto& testInfo) {
    std::string name;
    for (const char* c = testInfo.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

TEST(VMTParse, OverlongWordAndDeepNestingAreRefused) {
    SetParseMode(1);
    CVMTFile material;
    std::string word = "s\n{\n$a " + std::string(5000, 'x') + "\n}\n";
    EXPECT_FALSE(material.Load(word.data(), static_cast<uint32_t>(word.size())));
    EXPECT_STREQ(vlGetLastError(), "Error parsing material on line 3 (word too long).");

    // The groups are never closed, which lenient mode accepts, so the depth is what must make this
    // load fail.
    std::string deep = "s\n{\n";
    for (int i = 0; i < 100000; ++i)
        deep += "g {\n";
    EXPECT_FALSE(material.Load(deep.data(), static_cast<uint32_t>(deep.size())));
    // Only the reason is looked for, as the line in the message depends on where the depth limit
    // lies.
    EXPECT_NE(std::string(vlGetLastError()).find("groups nested too deeply"), std::string::npos);
}

TEST(VMTParse, ArbitraryTextNeverCrashes) {
    // Texts made of the bytes the tokenizers treat specially, in both modes.
    const char alphabet[] = "{}\"/ \t\r\nab1.-";
    // A fixed start value makes the texts the same in every run. The state carries on into the
    // second mode, which thus gets different texts from the first.
    uint32_t state = 1;
    for (int mode : {0, 1}) {
        SetParseMode(mode);
        for (int i = 0; i < 3000; ++i) {
            std::string text;
            state = state * 1103515245u + 12345u;
            // The upper bits are used because the low bits of such a generator repeat after a
            // short period. Lengths run from 0 to 39, so empty texts occur too.
            size_t length = (state >> 16) % 40;
            for (size_t k = 0; k < length; ++k) {
                state = state * 1103515245u + 12345u;
                // The -1 leaves out the terminating zero, so the index runs over the 13 listed
                // characters.
                text += alphabet[(state >> 16) % (sizeof alphabet - 1)];
            }
            CVMTFile material;
            bool loaded = material.Load(text.data(), static_cast<uint32_t>(text.size()));
            // Either outcome is fine for a random text. What must hold is that the return value
            // agrees with IsLoaded and that a refusal leaves a parse error with a line number.
            EXPECT_EQ(loaded, material.IsLoaded());
            if (!loaded) {
                EXPECT_TRUE(std::string(vlGetLastError()).starts_with("Error parsing material on line ")) << text;
            }
        }
    }
}

TEST(VMTParse, FailedLoadEmptiesTheMaterial) {
    CVMTFile material;
    // The material has content beforehand, so the check below shows that the failed load removed
    // it. The lone slash is an error in both modes, so no mode is set.
    ASSERT_TRUE(material.Create("shader"));
    const char bad[] = "s\n{\n/";
    EXPECT_FALSE(material.Load(bad, sizeof bad - 1));
    EXPECT_FALSE(material.IsLoaded());
}

TEST(VMTWrite, WritesByteForByte) {
    SetParseMode(1);
    CVMTFile material;
    const char text[] = "\"LightmappedGeneric\"\n{\n\"$basetexture\" \"brick/wall\"\n}\n";
    ASSERT_TRUE(material.Load(text, sizeof text - 1));
    char buffer[256];
    // The start value is a dummy that Save must replace with the number of bytes written. The
    // strings below are built from that size and need no terminator in the buffer.
    uint32_t size = 99;
    ASSERT_TRUE(material.Save(buffer, sizeof buffer, size));
    EXPECT_EQ(std::string(buffer, size),
              "\"LightmappedGeneric\"\r\n{\r\n\t\"$basetexture\" \"brick/wall\"\r\n}\r\n");

    // The nodes are added through the root and belong to the material's tree. Each Add call
    // returns the new node, which lets the nested group be filled in one expression.
    CVMTGroupNode* root = material.GetRoot();
    root->AddIntegerNode("$count", -3);
    root->AddSingleNode("$alpha", 0.5f);
    CVMTGroupNode* proxies = root->AddGroupNode("Proxies");
    proxies->AddGroupNode("Sine")->AddStringNode("resultVar", "$alpha");
    ASSERT_TRUE(material.Save(buffer, sizeof buffer, size));
    // Numbers are written without quotes, since a quoted number would read back as a string.
    // Singles get six decimals, and each nesting level adds one tab.
    EXPECT_EQ(std::string(buffer, size), "\"LightmappedGeneric\"\r\n{\r\n"
                                         "\t\"$basetexture\" \"brick/wall\"\r\n"
                                         "\t\"$count\" -3\r\n"
                                         "\t\"$alpha\" 0.500000\r\n"
                                         "\t\"Proxies\"\r\n\t{\r\n"
                                         "\t\t\"Sine\"\r\n\t\t{\r\n"
                                         "\t\t\t\"resultVar\" \"$alpha\"\r\n"
                                         "\t\t}\r\n"
                                         "\t}\r\n"
                                         "}\r\n");

    // What is written reads back to the same tree.
    CVMTFile again;
    ASSERT_TRUE(again.Load(buffer, size));
    EXPECT_EQ(Describe(*again.GetRoot()), Describe(*material.GetRoot()));
}

TEST(VMTWrite, RefusesWithoutMaterialAndReportsShortBuffers) {
    CVMTFile material;
    char buffer[16];
    // Not zero, so that the check below shows Save resetting it on failure.
    uint32_t size = 7;
    EXPECT_FALSE(material.Save(buffer, sizeof buffer, size));
    EXPECT_EQ(size, 0u);
    EXPECT_STREQ(vlGetLastError(), "No material loaded.");

    ASSERT_TRUE(material.Create("AVeryLongShaderNameIndeed"));
    // With its quotes the name needs 27 bytes, more than the 16 there are. Save fails but leaves
    // what fitted: the opening quote and 15 letters, with size at 16.
    EXPECT_FALSE(material.Save(buffer, sizeof buffer, size));
    EXPECT_EQ(size, sizeof buffer);
    EXPECT_EQ(std::string(buffer, size), "\"AVeryLongShader");
}

TEST(VMTWrite, FilesRoundTrip) {
    const std::string path = (std::filesystem::temp_directory_path() / "texcodex-vmt-test.vmt").string();
    CVMTFile material;
    ASSERT_TRUE(material.Create("Water"));
    material.GetRoot()->AddStringNode("$normalmap", "water/normal");
    material.GetRoot()->AddGroupNode("Proxies")->AddIntegerNode("n", 4);
    ASSERT_TRUE(material.Save(path.c_str()));
    CVMTFile again;
    ASSERT_TRUE(again.Load(path.c_str()));
    EXPECT_EQ(Describe(*again.GetRoot()), "Water{$normalmap:s=water/normal,Proxies{n:i=4}}");
    // Besides cleaning up, this makes the next load meet a missing file.
    std::filesystem::remove(path);

    EXPECT_FALSE(again.Load(path.c_str()));
    EXPECT_TRUE(std::string(vlGetLastError()).starts_with("Error opening file.")) << vlGetLastError();
    // The material still held the tree of the first load, so this shows that a file that cannot be
    // opened empties it as well.
    EXPECT_FALSE(again.IsLoaded());
}

TEST(VMTNodes, GroupOperationsAndDeepCopy) {
    CVMTFile material;
    ASSERT_TRUE(material.Create("s"));
    CVMTGroupNode* root = material.GetRoot();
    // Adding does not merge names: $Base and $base become two nodes. The lookup below ignores case
    // and returns the first of them.
    CVMTStringNode* a = root->AddStringNode("$Base", "x");
    root->AddIntegerNode("$base", 1);
    CVMTGroupNode* g = root->AddGroupNode("g");
    g->AddSingleNode("f", 1.5f);
    EXPECT_EQ(root->GetNode("$BASE"), a);
    // Three nodes have indices 0 to 2, so 3 is just past the end and gives null. The u suffix
    // selects the lookup by index.
    EXPECT_EQ(root->GetNode(3u), nullptr);
    EXPECT_EQ(g->GetParent(), root);
    EXPECT_EQ(root->GetParent(), nullptr);

    // The copy is taken before the edits. Removing and renaming nodes in the original must leave
    // it untouched.
    CVMTFile copy(material);
    root->RemoveNode(a);
    g->SetName("renamed");
    EXPECT_EQ(Describe(*material.GetRoot()), "s{$base:i=1,renamed{f:f=1.5}}");
    EXPECT_EQ(Describe(*copy.GetRoot()), "s{$Base:s=x,$base:i=1,g{f:f=1.5}}");
    // Parent links in the copy must lead to its own root, not to that of the original.
    EXPECT_EQ(copy.GetRoot()->GetNode(2u)->GetParent(), copy.GetRoot());

    // Node 1 of the copy is the integer $base. Setting it from text takes the leading digits, so
    // 42abc gives 42.
    static_cast<CVMTValueNode*>(copy.GetRoot()->GetNode(1u))->SetValue("42abc");
    EXPECT_EQ(static_cast<CVMTIntegerNode*>(copy.GetRoot()->GetNode(1u))->GetValue(), 42);
    // This empties the root but keeps it, so it can still be asked for its count; Destroy then
    // removes the root too.
    root->RemoveAllNodes();
    EXPECT_EQ(root->GetNodeCount(), 0u);
    material.Destroy();
    EXPECT_FALSE(material.IsLoaded());
}

} // namespace
