#pragma once

#include <QFuture>
#include <functional>

class AKArchiveFile;

// Reads of package entries for previews run on a pool of their own, off the GUI thread. Each
// read is counted against its package, and a package's owner waits for them before the
// package goes away, so no read outlives the streams it reads.
namespace TWPreviewReads {
// Runs `work` on the preview pool while `archive` is counted as being read.
QFuture<void> run(AKArchiveFile* archive, std::function<void()> work);
// Blocks until no read of `archive` is running (queued ones are run first).
void waitForReadsOf(AKArchiveFile* archive);
int readsInFlight(AKArchiveFile* archive);
} // namespace TWPreviewReads
