#pragma once

#include <QStringList>
#include <atomic>
#include <functional>

#include "app/copy/TWCopyOperation.h"
#include "app/newpackage/TWNewPackageModel.h"

// Making one package, shown as a row of the copy window: the package writer reads the folder
// and writes on the operation's thread. Its stop button raises the writer's cancel flag, and
// the writer leaves nothing under the package's name and an older package as it was.
class TWPackOperation : public TWCopyOperation {
    Q_OBJECT
public:
    TWPackOperation(QObject* source, TWNewPackageModel settings, qint64 tag);
    ~TWPackOperation() override; // cancels and joins

    const TWNewPackageModel& settings() const { return settings_; }
    // The writer's reason when it failed (naming the file); empty otherwise.
    QString errorMessage() const { return result().error.isNull() ? QString() : result().error.localizedDescription(); }
    // Files skipped while reading the folder; valid once ended.
    QStringList warnings() const { return warnings_; }
    // The files made, directory file first; valid once ended with success.
    QStringList writtenPaths() const { return writtenPaths_; }

    // Tests: called on the operation's thread with each of the writer's reports, before it
    // reaches the row, so a test can hold the writer mid-way.
    void setWorkerProgressHook(std::function<void(uint64_t done, uint64_t total)> hook) { hook_ = std::move(hook); }

    // The GUI-thread side of a writer's report (public for screenshots and tests of the texts).
    void showProgress(uint64_t done, uint64_t total);
    QString endNotificationText() const override;

protected:
    AKCopyResult runOnThread() override;
    void cancelWork() override { cancel_ = true; }
    std::pair<QString, QString> failureTexts() const override;
    QString stopText() const override;

private:
    TWNewPackageModel settings_;
    std::atomic<bool> cancel_{false};
    std::function<void(uint64_t, uint64_t)> hook_;
    QStringList warnings_;
    QStringList writtenPaths_;
};
