#pragma once
// A texture document with frames and mipmaps, opened with the export sheet's defaults cleared
// and the warning sheet silenced, for the export sheet's and the presets' tests.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "TextureFixtures.h"
#include "app/documents/texture/PXImageDocument.h"
#include "app/documents/texture/PXImageExportController.h"
#include "app/documents/texture/PXImageExportPresetList.h"
#include "platform/TWUserDefaults.h"

class ExportSheetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
        defaults.setBool(true, PXImageDocumentDoNotShowWarningAgain);
        for (const QString& key : {PXImageExportSelectedPreviewMode, PXImageExportFirstPreset, PXImageExportSecondPreset,
                                   PXImageExportThirdPreset, PXImageExportFourthPreset, PXImageExportUserPresets})
            defaults.removeObjectForKey(key);
        TWError error;
        document.reset(static_cast<PXImageDocument*>(
            PXImageDocument::open(TextureFixtures::vtfWithFramesAndMipmaps(folder.path()), &error)));
        ASSERT_TRUE(document);
    }
    QTemporaryDir folder;
    std::unique_ptr<PXImageDocument> document;
};
