/*
 * Draws the copy window's content as a stack of fixed-size rows. TWCopyOperationViewController
 * fills a TWCopyOperationView with labels, a bar and a button, and refreshes them from its
 * operation whenever that signals a change. TWCopyOperationContentView keeps the views in a map by
 * tag, which decides the stacking order, and gives each row below another a separator. Its lock is
 * not recursive, so adding and removing release it before layoutRows, which locks again through
 * rows() and contentSize().
 */
#include "app/copy/TWCopyOperationView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/copy/TWCopyOperation.h"

TWCopyOperationSeparatorView::TWCopyOperationSeparatorView(QWidget* parent) : QWidget(parent) {
    // Promises Qt that the whole area gets painted; the automatic fill with the palette colour
    // below keeps that promise.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(184, 184, 184));
    setPalette(palette);
    setFixedSize(TWCopyOperationView::copyOperationViewSize().width(), separatorViewHeight());
}

TWCopyOperationView::TWCopyOperationView(unsigned colorType, qint64 tag, QWidget* parent)
    : QWidget(parent), colorType_(colorType), tag_(tag) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(copyOperationViewSize());
}

unsigned TWCopyOperationView::colorType() const {
    QMutexLocker lock(&colorLock_);
    return colorType_;
}

// The lock covers just the assignment. The repaint that update() schedules reads the colour again
// through colorType(), which takes the same lock.
void TWCopyOperationView::setColorType(unsigned colorType) {
    {
        QMutexLocker lock(&colorLock_);
        colorType_ = colorType;
    }
    update();
}

QColor TWCopyOperationView::backgroundColor() const {
    return colorType() == 0 ? QColor(255, 255, 255) : QColor(246, 247, 249);
}

QString TWCopyOperationView::description() const {
    QString text = QStringLiteral("<TWCopyOperationView: %1> - (%2)")
                       .arg(QString::number(quintptr(this), 16)).arg(tag_);
    if (separator_) text += QStringLiteral("; ^__separator");
    return text;
}

// The constructor declared the view opaque, so the full rectangle has to be filled or stale pixels
// would show.
void TWCopyOperationView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), backgroundColor());
}

// The view starts without a parent. The content view adopts it while it is shown and lets go of it
// on removal, after which the destructor here deletes it together with its child widgets.
TWCopyOperationViewController::TWCopyOperationViewController(unsigned colorType, qint64 tag)
    : tag_(tag), view_(new TWCopyOperationView(colorType, tag)) {
    icon_ = new QLabel(view_);
    icon_->setFixedSize(32, 32);
    message_ = new QLabel(view_);
    informative_ = new QLabel(view_);
    QFont small = informative_->font();
    // Scales with the user's font: 10 points become 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    informative_->setFont(small);
    informative_->setForegroundRole(QPalette::PlaceholderText);
    // Text that happens to look like markup is shown literally instead of being rendered as rich
    // text.
    for (QLabel* label : {message_, informative_}) label->setTextFormat(Qt::PlainText);
    progress_ = new QProgressBar(view_);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(10);
    stopButton_ = new TWRolloverButton(view_);
    stopButton_->setDelegate(this);
    stopButton_->setToolTip(tr("Stop"));
    connect(stopButton_, &QAbstractButton::clicked, this, &TWCopyOperationViewController::stop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(message_);
    texts->addWidget(progress_);
    texts->addWidget(informative_);
    auto* row = new QHBoxLayout(view_);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    row->addWidget(stopButton_, 0, Qt::AlignVCenter);
}

TWCopyOperationViewController::~TWCopyOperationViewController() { delete view_; }

// Drops the connections to the previous operation before taking the new one. Null detaches the
// row, and because refresh() then returns early, the last texts stay as they were.
void TWCopyOperationViewController::setRepresentedObject(TWCopyOperation* operation) {
    if (operation_) disconnect(operation_, nullptr, this, nullptr);
    operation_ = operation;
    if (operation) {
        connect(operation, &TWCopyOperation::changed, this, &TWCopyOperationViewController::refresh);
        connect(operation, &TWCopyOperation::ended, this, &TWCopyOperationViewController::refresh);
        icon_->setPixmap(operation->icon().pixmap(32, 32));
    }
    refresh();
}

// Reads everything anew from the operation, so it can be called at any time and missed signals do
// no lasting harm.
void TWCopyOperationViewController::refresh() {
    if (!operation_) return;
    message_->setText(operation_->messageText());
    informative_->setText(operation_->informativeText());
    if (operation_->isIndeterminate()) {
        progress_->setRange(0, 0); // the busy animation
    } else {
        // The bar counts in units that fit an int whatever the size.
        const double total = std::max(operation_->totalBytes(), 1.0);
        progress_->setRange(0, 10000);
        // A quarter done gives 2500 of 10000. The total is at least 1, so an empty copy does not
        // divide by zero, and the clamp holds the bar at full if more bytes arrive than were
        // announced.
        progress_->setValue(int(10000 * std::clamp(operation_->currentBytes() / total, 0.0, 1.0)));
    }
    // The button keeps one action, stop(), before and after the end; the tooltip tells the user
    // which meaning it has now.
    stopButton_->setToolTip(operation_->hasEnded() ? tr("Dismiss") : tr("Stop"));
}

// The operation stores the hover state. The guarded pointer turns null when the operation is
// deleted, so late mouse events are ignored.
void TWCopyOperationViewController::mouseDidEnterRolloverButton(TWRolloverButton*) {
    if (operation_) operation_->setRolledOver(true);
}

void TWCopyOperationViewController::mouseDidExitRolloverButton(TWRolloverButton*) {
    if (operation_) operation_->setRolledOver(false);
}

void TWCopyOperationViewController::stop() {
    if (operation_) operation_->setCancelled(true);
}

TWCopyOperationContentView::TWCopyOperationContentView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(true);
}

// Higher tags come first, since the map sorts by tag and the list is then reversed.
QList<TWCopyOperationView*> TWCopyOperationContentView::rows() const {
    QMutexLocker lock(&lock_);
    QList<TWCopyOperationView*> rows = viewsAndTags_.values(); // ascending tags
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// Three rows need 3 * 68 + 2 * 1 = 206 pixels. With no rows the height of one is kept, so the
// window does not collapse.
QSize TWCopyOperationContentView::contentSize() const {
    QMutexLocker lock(&lock_);
    const int count = int(viewsAndTags_.size());
    const QSize row = TWCopyOperationView::copyOperationViewSize();
    return {row.width(), count == 0 ? row.height()
                                    : count * row.height() + (count - 1) * TWCopyOperationSeparatorView::separatorViewHeight()};
}

// Expects a tag higher than those already held. The former top row gets the separator, so the top
// row has none and the others have one each.
void TWCopyOperationContentView::addCopyOperationView(TWCopyOperationView* view) {
    {
        QMutexLocker lock(&lock_);
        if (!viewsAndTags_.isEmpty()) {
            // The separator sits above the row with the highest tag, which the new row covers.
            TWCopyOperationView* below = viewsAndTags_.last();
            auto* separator = new TWCopyOperationSeparatorView(this);
            below->setSeparatorView(separator);
            separator->show();
        }
        view->setParent(this);
        viewsAndTags_.insert(view->tag(), view);
        view->show();
    }
    layoutRows();
}

// Null, or a view not held here, is ignored. With tags 1, 2 and 3, removing 2 deletes its
// separator and flips 1; removing 3 takes the separator from 2 and flips 1 and 2. The top row thus
// always ends up with the colour it had at the top before, so the controller's next colour still
// differs from it.
void TWCopyOperationContentView::removeCopyOperationView(TWCopyOperationView* view) {
    {
        QMutexLocker lock(&lock_);
        if (!view || viewsAndTags_.value(view->tag()) != view) return;
        viewsAndTags_.remove(view->tag());
        if (TWCopyOperationSeparatorView* separator = view->separatorView()) {
            view->setSeparatorView(nullptr);
            delete separator;
        } else if (!viewsAndTags_.isEmpty()) {
            // The top row had no separator: the row now on top gives its one up.
            TWCopyOperationView* top = viewsAndTags_.last();
            if (top->tag() < view->tag() && top->separatorView()) {
                delete top->separatorView();
                top->setSeparatorView(nullptr);
            }
        }
        // Older rows switch colour so that neighbours keep alternating.
        for (TWCopyOperationView* row : std::as_const(viewsAndTags_))
            if (row->tag() < view->tag()) row->switchColorType();
        view->hide();
        // Gives ownership back to the row's controller; otherwise this widget would still count
        // the view as its child.
        view->setParent(nullptr);
    }
    layoutRows();
}

// Two rows give the newer at y 0, the separator of the older at 68 and the older itself at 69,
// ending at 137, which matches contentSize().
void TWCopyOperationContentView::layoutRows() {
    const QList<TWCopyOperationView*> topDown = rows();
    int y = 0;
    for (TWCopyOperationView* row : topDown) {
        if (TWCopyOperationSeparatorView* separator = row->separatorView()) {
            separator->move(0, y);
            y += separator->height();
        }
        row->move(0, y);
        y += row->height();
    }
    setMinimumSize(contentSize());
    update();
}
