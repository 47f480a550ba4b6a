#pragma once

#include <QDialog>

#include "app/newpackage/TWNewPackageModel.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The New Package dialog for one folder: the package's name (typed, or chosen in the save
// panel), version, split size and preloaded extensions, and what the folder's addon
// description says. Create starts packing in the copy window; the dialog closes.
class TWNewPackageDialog : public QDialog {
    Q_OBJECT
public:
    explicit TWNewPackageDialog(const QString& folder, QWidget* parent = nullptr);

    // The settings as the fields show them.
    TWNewPackageModel model() const;

    QLineEdit* outputField() const { return output_; }
    QPushButton* chooseButton() const { return choose_; }
    QComboBox* versionMenu() const { return version_; }
    QCheckBox* splitCheckBox() const { return split_; }
    QSpinBox* splitSizeField() const { return splitMiB_; }
    QLineEdit* preloadField() const { return preload_; }
    QLabel* addonLabel() const { return addon_; }
    QLabel* problemLabel() const { return problem_; }
    QPushButton* createButton() const;

    // Create: asks before replacing an existing package, then starts packing.
    void accept() override;

signals:
    // The operation that Create started (for tests).
    void packingStarted(QObject* operation);

private:
    void chooseOutput();
    void update();

    TWNewPackageModel base_;
    QString confirmedReplacement_; // the existing package the save panel already asked about
    QLineEdit* output_;
    QPushButton* choose_;
    QComboBox* version_;
    QCheckBox* split_;
    QSpinBox* splitMiB_;
    QLineEdit* preload_;
    QLabel* addon_;
    QLabel* problem_;
    QDialogButtonBox* buttons_;
};
