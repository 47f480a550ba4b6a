/*
 * Builds the form for one folder and turns its fields back into settings on demand. base_ keeps
 * what was read from the folder, and model() lays the current field values over a copy of it.
 * Changes to the name or the split run update(), which sets the message line and the Create button
 * by the same problem() that accept() asks again before handing the settings to startPacking.
 * confirmedReplacement_ holds the path that accept() need not ask about.
 */
#include "app/newpackage/TWNewPackageDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include "app/newpackage/TWNewPackageCommands.h"
#include "app/newpackage/TWPackOperation.h"
#include "app/shell/TWAlerts.h"

TWNewPackageDialog::TWNewPackageDialog(const QString& folder, QWidget* parent)
    : QDialog(parent), base_(folder) {
    setObjectName(QStringLiteral("TWNewPackageDialog"));
    setWindowTitle(tr("New Package"));
    auto* form = new QFormLayout(this);

    // The model keeps a cleaned absolute path, so the last part is the folder's own name even if
    // the caller passed a trailing slash.
    auto* folderLabel = new QLabel(QFileInfo(base_.folder()).fileName(), this);
    folderLabel->setToolTip(base_.folder());
    form->addRow(tr("Folder:"), folderLabel);
    addon_ = new QLabel(base_.addonText(), this);
    addon_->setObjectName(QStringLiteral("TWNewPackageAddon"));
    addon_->setWordWrap(true);
    addon_->setVisible(base_.addon().present);
    form->addRow(addon_);

    auto* outputRow = new QHBoxLayout;
    output_ = new QLineEdit(base_.outputPath(), this);
    output_->setMinimumWidth(320);
    choose_ = new QPushButton(tr("Choose\u2026"), this);
    outputRow->addWidget(output_, 1);
    outputRow->addWidget(choose_);
    form->addRow(tr("Save As:"), outputRow);

    version_ = new QComboBox(this);
    // The item data carries the version number, so model() depends neither on the order of the
    // menu nor on its translated titles.
    version_->addItem(tr("Version 2"), 2);
    version_->addItem(tr("Version 1"), 1);
    form->addRow(tr("Format:"), version_);

    auto* splitRow = new QHBoxLayout;
    split_ = new QCheckBox(tr("Split into archives of"), this);
    splitMiB_ = new QSpinBox(this);
    // 4095 MiB is 4293918720 bytes, the largest whole number of MiB below the model's limit of
    // UINT32_MAX; 4096 MiB would be 4294967296 and one byte over.
    splitMiB_->setRange(1, 4095);
    splitMiB_->setSuffix(tr(" MiB"));
    splitMiB_->setValue(int(TWNewPackageModel::DefaultSplitBytes >> 20));
    splitRow->addWidget(split_);
    splitRow->addWidget(splitMiB_);
    splitRow->addStretch(1);
    form->addRow(tr("Split:"), splitRow);

    preload_ = new QLineEdit(this);
    preload_->setPlaceholderText(tr("none (such as vmt, txt)"));
    form->addRow(tr("Preload:"), preload_);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("TWNewPackageProblem"));
    problem_->setWordWrap(true);
    form->addRow(problem_);
    // Names and titles come from the folder: never read as markup.
    for (QLabel* label : {folderLabel, addon_, problem_}) label->setTextFormat(Qt::PlainText);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton* create = buttons_->addButton(tr("Create"), QDialogButtonBox::AcceptRole);
    create->setDefault(true);
    form->addRow(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, &TWNewPackageDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &TWNewPackageDialog::reject);
    connect(choose_, &QPushButton::clicked, this, &TWNewPackageDialog::chooseOutput);
    // Only these three fields are watched, because neither version in the menu nor the preload
    // text can change what problem() or warning() returns.
    connect(output_, &QLineEdit::textChanged, this, &TWNewPackageDialog::update);
    connect(split_, &QCheckBox::toggled, this, &TWNewPackageDialog::update);
    connect(splitMiB_, &QSpinBox::valueChanged, this, &TWNewPackageDialog::update);
    // The fields were filled before the connections existed, so the first state has to be worked
    // out by hand.
    update();
}

QPushButton* TWNewPackageDialog::createButton() const {
    // Create is found by its role: Cancel has the reject role, so one button matches.
    for (QAbstractButton* button : buttons_->buttons())
        if (buttons_->buttonRole(button) == QDialogButtonBox::AcceptRole) return static_cast<QPushButton*>(button);
    return nullptr;
}

TWNewPackageModel TWNewPackageDialog::model() const {
    TWNewPackageModel model = base_;
    model.setOutputPath(output_->text());
    model.setVersion(version_->currentData().toInt());
    model.setSplit(split_->isChecked());
    // The value is widened before the shift, since 4095 shifted by 20 does not fit in a signed
    // 32-bit int.
    model.setSplitBytes(quint64(splitMiB_->value()) << 20);
    model.setPreloadExtensions(preload_->text());
    return model;
}

void TWNewPackageDialog::update() {
    splitMiB_->setEnabled(split_->isChecked());
    const TWNewPackageModel settings = model();
    const QString problem = settings.problem();
    // The label has room for one message, and a problem takes it over a warning. Only a problem
    // disables Create.
    problem_->setText(problem.isEmpty() ? settings.warning() : problem);
    problem_->setVisible(!problem_->text().isEmpty());
    if (QPushButton* create = createButton()) create->setEnabled(problem.isEmpty());
}

void TWNewPackageDialog::chooseOutput() {
    // Not the desktop's panel, so tests and screenshots see it; it asks before replacing.
    QFileDialog panel(this, tr("Save Package As"), output_->text(), tr("VPK packages (*.vpk)"));
    panel.setObjectName(QStringLiteral("TWNewPackageSavePanel"));
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setDefaultSuffix(QStringLiteral("vpk"));
    panel.selectFile(output_->text());
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
    // The field must hold the new name before the next line, because model() reads the path from
    // it.
    output_->setText(panel.selectedFiles().first());
    confirmedReplacement_ = model().directoryPath();
}

void TWNewPackageDialog::accept() {
    const TWNewPackageModel settings = model();
    // The disk can change after the last update(), for example when the target folder is removed,
    // so the settings are checked once more. The dialog then simply stays open.
    if (!settings.problem().isEmpty()) return;
    const QString target = settings.directoryPath();
    if (QFileInfo::exists(target) && target != confirmedReplacement_) {
        auto alert = TWAlerts::alertWithMessageText(
            tr("\u201c%1\u201d already exists. Do you want to replace it?").arg(QFileInfo(target).fileName()),
            tr("The package there is kept until the new one is complete."), tr("Replace"), tr("Cancel"), {}, this);
        alert->setObjectName(QStringLiteral("TWNewPackageReplaceAlert"));
        alert->setTextFormat(Qt::PlainText);
        alert->exec();
        // Any answer but Replace returns to the open dialog with its fields untouched.
        if (alert->buttonRole(alert->clickedButton()) != QMessageBox::AcceptRole) return;
        // Ask again only if the field changes.
        confirmedReplacement_ = target;
    }
    // The source is the dialog's parent, not the dialog, which may delete itself once it closes.
    QObject* operation = TWNewPackageCommands::startPacking(settings, this->parent());
    // Sent before the dialog closes, so that receivers still find it alive. The pointer is null if
    // startPacking found a problem after all.
    emit packingStarted(operation);
    QDialog::accept();
}
