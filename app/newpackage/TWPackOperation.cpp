/*
 * Runs the package writer on the operation's own thread and turns its reports and its end into
 * what the copy window's row shows. runOnThread first lists the folder, then writes, and returns a
 * result marked as written, cancelled or failed. Progress reaches the GUI thread as queued calls
 * of showProgress, while a stop travels the other way through the atomic cancel_, which the writer
 * holds by address.
 */
#include "app/newpackage/TWPackOperation.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStyle>

#include "app/shell/TWFileSizeFormatter.h"

namespace {

const TWFileSizeFormatter& sizes() {
    static const TWFileSizeFormatter formatter(TWFileSizeFormatter::SystemUnits, TWFileSizeFormatter::KilobytesStyle);
    return formatter;
}

QString sizeText(uint64_t bytes) { return sizes().stringForObjectValue(QVariant::fromValue<quint64>(bytes)); }

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

QStringList decoded(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts)
        list << QFile::decodeName(QByteArray::fromStdString(text));
    return list;
}

} // namespace

// The base class is initialised before settings_, so it reads the output path from the parameter
// before the move empties it. The body has to use settings_ for the same reason.
TWPackOperation::TWPackOperation(QObject* source, TWNewPackageModel settings, qint64 tag)
    : TWCopyOperation(source, QFileInfo(settings.outputPath()).absolutePath(), tag,
                      QIcon::fromTheme(QStringLiteral("package-x-generic"),
                                       QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon))),
      settings_(std::move(settings)) {
    setTexts(tr("Preparing to pack \"%1\"").arg(fileName(settings_.folder())), {});
}

// The thread uses cancel_, hook_ and settings_, which are gone by the time the base destructor
// runs, so it must be joined here. From the base destructor a virtual call would no longer reach
// this class's cancelWork() either.
TWPackOperation::~TWPackOperation() { cancelAndJoin(); }

QString TWPackOperation::stopText() const { return tr("Stop packing"); }

QString TWPackOperation::endNotificationText() const {
    if (result().cancelled) return tr("Packing stopped");
    return endedWithFailures() ? messageText() : tr("Packing finished");
}

AKCopyResult TWPackOperation::runOnThread() {
    Parcel::CVPKWriter writer;
    writer.SetCancelFlag(&cancel_);
    QPointer<TWPackOperation> self(this);
    writer.SetProgress([this, self](uint64_t done, uint64_t total) {
        if (hook_) hook_(done, total);
        QMetaObject::invokeMethod(self.data(), [self, done, total] {
            if (self) self->showProgress(done, total);
        }, Qt::QueuedConnection);
    });
    AKCopyResult result;
    std::string error;
    // Listing a large folder takes a while too, so it happens here, off the GUI thread.
    bool written = writer.AddFolder(QFile::encodeName(settings_.folder()).toStdString(), error);
    // Catches a stop that came during the listing but did not make AddFolder fail, before anything
    // is written.
    if (written && cancel_) {
        written = false;
        error = "cancelled";
    }
    if (written) {
        QMetaObject::invokeMethod(self.data(), [self, total = writer.TotalBytes()] {
            if (self) self->showProgress(0, total);
        }, Qt::QueuedConnection);
        written = writer.Write(QFile::encodeName(settings_.outputPath()).toStdString(), settings_.writerOptions(), error);
    }
    // Warnings are kept whatever the outcome, since files can be skipped before a later failure.
    warnings_ = decoded(writer.Warnings());
    result.totalBytes = writer.TotalBytes();
    // A finished package counts as written even if a stop arrived too late to interrupt it.
    if (written) {
        writtenPaths_ = decoded(writer.WrittenPaths());
        result.bytesWritten = writer.TotalBytes();
    } else if (cancel_ || writer.WasCancelled()) {
        // With the cancel flag up, a failed write is taken as the stop's doing, and its error text
        // is not shown.
        result.cancelled = true;
    } else {
        result.error = TWError(QStringLiteral("TWPackOperation"), 1,
                               {{NSLocalizedDescriptionKey, QString::fromStdString(error)}});
    }
    return result;
}

void TWPackOperation::showProgress(uint64_t done, uint64_t total) {
    // Reports are queued, so one can arrive after the end and would overwrite the row's final
    // texts.
    if (hasEnded()) return;
    setBytes(double(done), double(total));
    setTexts(tr("Packing into \"%1\"").arg(fileName(settings_.directoryPath())),
             tr("%1 of %2").arg(sizeText(done), sizeText(total)));
}

std::pair<QString, QString> TWPackOperation::failureTexts() const {
    return {tr("\"%1\" could not be made").arg(fileName(settings_.directoryPath())), errorMessage()};
}
