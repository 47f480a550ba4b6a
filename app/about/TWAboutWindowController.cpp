/*
 * Builds a fixed-size window once in the constructor and shows the same one on each request.
 * Closing it only hides it, since delete-on-close is not set, so the label pointers stay valid for
 * as long as the controller lives. The acknowledgements button leads to a bundled page opened
 * outside the application.
 */
#include "app/about/TWAboutWindowController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "app/TWBundleInfo.h"
#include "app/shell/TWWorkspace.h"
#include "platform/TWBundle.h"

// The three values go in with one arg() call, so a percent sign inside one of them is not taken
// for a placeholder. Version 0.1.0 with build 12 reads "source-tarnwick 0.1.0 (12)".
QString TWAboutWindowController::versionText() {
    return QStringLiteral("%1 %2 (%3)")
        .arg(TWBundleInfo::bundleExecutable(), TWBundleInfo::shortVersionString(), TWBundleInfo::bundleVersion());
}

// The window has no parent widget, so the destructor has to delete it; the labels, button and
// layout belong to the window and go with it.
TWAboutWindowController::TWAboutWindowController(TWAppController*) : window_(new QWidget(nullptr, Qt::Dialog)) {
    window_->setObjectName(QStringLiteral("TWAboutWindow"));
    window_->setWindowTitle(tr("About %1").arg(TWBundleInfo::bundleName()));
    window_->setWindowIcon(QApplication::windowIcon());
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(8);
    auto* icon = new QLabel(window_);
    icon->setPixmap(QApplication::windowIcon().pixmap(96, 96));
    icon->setAlignment(Qt::AlignCenter);
    name_ = new QLabel(TWBundleInfo::bundleName(), window_);
    QFont big = name_->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name_->setFont(big);
    version_ = new QLabel(versionText(), window_);
    copyright_ = new QLabel(TWBundleInfo::humanReadableCopyright(), window_);
    QFont small = copyright_->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    copyright_->setFont(small);
    for (QLabel* field : {name_, version_, copyright_}) {
        field->setAlignment(Qt::AlignCenter);
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    auto* acknowledgements = new QPushButton(tr("Acknowledgements"), window_);
    acknowledgements->setObjectName(QStringLiteral("TWAcknowledgementsButton"));
    connect(acknowledgements, &QPushButton::clicked, this, &TWAboutWindowController::showAcknowledgements);
    layout->addWidget(icon);
    layout->addWidget(name_);
    layout->addWidget(version_);
    layout->addWidget(copyright_);
    layout->addSpacing(8);
    layout->addWidget(acknowledgements, 0, Qt::AlignCenter);
    // Measured after all the widgets are in the layout. The width is at least 360 and the zero
    // leaves the height alone: a hint of 300 by 280 becomes 360 by 280.
    window_->setFixedSize(window_->sizeHint().expandedTo(QSize(360, 0)));
}

TWAboutWindowController::~TWAboutWindowController() { delete window_; }

void TWAboutWindowController::showWindow() {
    // Centred only when hidden, so asking again for an open window raises it where the user has
    // moved it.
    if (!window_->isVisible())
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void TWAboutWindowController::showAcknowledgements() {
    const QString path = TWBundle::pathForResource(QStringLiteral("Acknowledgments"), QStringLiteral("html"));
    if (path.isEmpty()) return;
    TWWorkspace::openURL(QUrl::fromLocalFile(path));
}
