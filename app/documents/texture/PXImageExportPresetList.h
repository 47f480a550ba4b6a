#pragma once
// The presets the export sheet offers: the built-in ones from the shipped file, which cannot be
// renamed, deleted or moved, and below them the user's own, kept in the defaults.
#include <QObject>

#include "app/documents/texture/PXImageExportPreset.h"

extern const QString PXImageExportUserPresets;

class PXImageExportPresetList : public QObject {
    Q_OBJECT
public:
    // The user's presets are read from the defaults; a name already taken gets a number.
    explicit PXImageExportPresetList(QList<PXImageExportPreset> builtIn, QObject* parent = nullptr);

    const QList<PXImageExportPreset>& presets() const { return presets_; }
    int builtInCount() const { return builtInCount_; }
    bool isBuiltIn(int index) const { return index >= 0 && index < builtInCount_; }
    int indexOfName(const QString& name) const;
    // The name itself when no preset has it, else the name with the first free number.
    QString uniqueName(const QString& name) const;

    // Each change is stored at once. Operations on a built-in preset or an index out of range
    // do nothing and answer false (or -1).
    int addPreset(const PXImageExportPreset& preset); // under a unique name; its index
    bool renamePreset(int index, const QString& name, QString* reason = nullptr);
    bool removePreset(int index);
    bool movePreset(int from, int to);

signals:
    void presetsChanged();
    void presetRenamed(const PXImageExportPreset& before, const QString& name);

private:
    bool isUserPreset(int index) const { return index >= builtInCount_ && index < presets_.size(); }
    void store();

    QList<PXImageExportPreset> presets_;
    int builtInCount_;
};
