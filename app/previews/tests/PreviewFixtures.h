#pragma once

// Small packages of previewable entries for the preview and panel tests.
#include <QtEndian>

#include "app/documents/archive/tests/ArchiveFixtures.h"
#include "testsupport/texcodex/VTFFixture.h"

namespace PreviewFixtures {

using ArchiveFixtures::bytes;

// A mono 16-bit PCM wave of `samples` samples at 8 kHz.
inline std::vector<uint8_t> wave(uint32_t samples) {
    std::vector<uint8_t> out;
    auto put = [&out](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) out.push_back(uint8_t(value >> (8 * i)));
    };
    auto tag = [&out](const char* text) { out.insert(out.end(), text, text + 4); };
    tag("RIFF");
    put(36 + samples * 2, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(8000, 4);
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    tag("data");
    put(samples * 2, 4);
    for (uint32_t i = 0; i < samples; ++i) put((i % 16) * 2000, 2);
    return out;
}

// A DXT5 texture (version 7.2, eight-bit alpha, one mipmap) of any block bytes.
inline std::vector<uint8_t> dxt5Texture(uint16_t width, uint16_t height) {
    TestSupport::Vtf::Spec spec;
    spec.width = width;
    spec.height = height;
    spec.format = 15; // DXT5
    spec.flags = 0x2000;
    spec.image.resize(size_t(width) * height); // one byte per texel
    for (size_t i = 0; i < spec.image.size(); ++i) spec.image[i] = uint8_t(i * 37 + 11);
    return TestSupport::Vtf::build(spec);
}

inline const char* const MaterialText = "\"LightmappedGeneric\"\n{\n\t\"$basetexture\" \"brick/wall\" // the wall\n\t\"$surfaceprop\" [$WIN32] \"brick\"\n}\n";

// Every kind of preview in one package.
inline QString writePreviewVPK(const ArchiveFixtures::Folder& folder, const QString& htmlImagePath) {
    TestSupport::VPKFixture vpk;
    const std::string html = "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"x.css\"></head><body>"
                             "<img src=\"file:///etc/passwd\"><img src=\"file://" + htmlImagePath.toStdString() +
                             "\"><p>Hello from a package</p></body></html>";
    vpk.entries = {
        {"materials/wall.vtf", dxt5Texture(64, 32)},
        {"materials/wall.vmt", bytes(MaterialText)},
        {"docs/latin1.txt", {'c', 'a', 'f', 0xE9, ' ', 'n', 'a', 0xEF, 'v', 'e'}},
        {"docs/page.html", bytes(html)},
        {"docs/big.txt", std::vector<uint8_t>(4096, 'x')},
        {"sound/beep.wav", wave(2000)},
    };
    return QString::fromStdString(TestSupport::WriteVPK(vpk, folder.dir.path().toStdString(), "preview"));
}

// Two files of 10 and 20 bytes and a folder with one file.
inline QString writeSelectionVPK(const ArchiveFixtures::Folder& folder, const std::string& name) {
    TestSupport::VPKFixture vpk;
    vpk.entries = {
        {"ten.bin", std::vector<uint8_t>(10, 1)},
        {"twenty.bin", std::vector<uint8_t>(20, 2)},
        {"folder/inside.txt", bytes("inside")},
    };
    return QString::fromStdString(TestSupport::WriteVPK(vpk, folder.dir.path().toStdString(), name));
}

} // namespace PreviewFixtures
