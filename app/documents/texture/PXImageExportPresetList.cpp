/*
 * Keeps one flat list whose first builtInCount_ entries are the built-in presets and whose
 * remaining entries are the user's, so an index alone tells which kind a preset is. Construction
 * appends the stored user presets under unique names. Later edits change the list in memory, then
 * go through store(), which writes the user part back and announces the change.
 */
#include "app/documents/texture/PXImageExportPresetList.h"

#include "platform/TWUserDefaults.h"

const QString PXImageExportUserPresets = QStringLiteral("PXImageExportUserPresets");

// presets_ is declared before builtInCount_, so the count is taken from the filled list; swapping
// the two declarations would break it.
PXImageExportPresetList::PXImageExportPresetList(QList<PXImageExportPreset> builtIn, QObject* parent)
    : QObject(parent), presets_(std::move(builtIn)), builtInCount_(int(presets_.size())) {
    for (const QVariant& entry : TWUserDefaults::standardUserDefaults().arrayForKey(PXImageExportUserPresets)) {
        PXImageExportPreset preset = PXImageExportPreset::fromDictionary(entry);
        // A later release may ship a preset under a user's name; both stay, told apart.
        preset.name = uniqueName(preset.name.trimmed().isEmpty() ? tr("Untitled") : preset.name);
        presets_ << preset;
    }
}

int PXImageExportPresetList::indexOfName(const QString& name) const {
    for (int index = 0; index < presets_.size(); ++index)
        if (presets_[index].name == name) return index;
    return -1;
}

// Numbering starts at 2 because the bare name counts as the first: with "Sky" and "Sky 2" taken,
// "Sky" becomes "Sky 3".
QString PXImageExportPresetList::uniqueName(const QString& name) const {
    if (indexOfName(name) < 0) return name;
    for (int number = 2;; ++number) {
        const QString candidate = QStringLiteral("%1 %2").arg(name).arg(number);
        if (indexOfName(candidate) < 0) return candidate;
    }
}

int PXImageExportPresetList::addPreset(const PXImageExportPreset& preset) {
    PXImageExportPreset added = preset;
    added.name = uniqueName(preset.name.trimmed().isEmpty() ? tr("Untitled") : preset.name.trimmed());
    presets_ << added;
    store();
    return int(presets_.size()) - 1;
}

bool PXImageExportPresetList::renamePreset(int index, const QString& name, QString* reason) {
    auto refuse = [reason](const QString& why) {
        if (reason) *reason = why;
        return false;
    };
    if (!isUserPreset(index)) return refuse(tr("Built-in presets cannot be renamed."));
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return refuse(tr("A preset needs a name."));
    // This comes before the duplicate check, which would otherwise find the preset itself and
    // refuse its own name.
    if (trimmed == presets_[index].name) return true;
    if (indexOfName(trimmed) >= 0) return refuse(tr("A preset named \u201c%1\u201d exists already.").arg(trimmed));
    const PXImageExportPreset before = presets_[index];
    presets_[index].name = trimmed;
    store();
    // Listeners hear presetsChanged from store() first, so the list already holds the new name
    // when this arrives with the old preset.
    emit presetRenamed(before, trimmed);
    return true;
}

bool PXImageExportPresetList::removePreset(int index) {
    if (!isUserPreset(index)) return false;
    presets_.removeAt(index);
    store();
    return true;
}

bool PXImageExportPresetList::movePreset(int from, int to) {
    // Both ends must lie in the user part, or a built-in preset would be pushed out of the leading
    // block.
    if (!isUserPreset(from) || !isUserPreset(to)) return false;
    if (from != to) {
        presets_.move(from, to);
        store();
    }
    return true;
}

void PXImageExportPresetList::store() {
    TWUserDefaults::standardUserDefaults().setObject(
        PXImageExportPreset::dictionaryRepresentationsOfImageExportPresets(presets_.mid(builtInCount_)),
        PXImageExportUserPresets);
    emit presetsChanged();
}
