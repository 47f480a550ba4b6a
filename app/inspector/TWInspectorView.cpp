/*
 * Implements a collapsible pane and a wrapping text field that keep the height of their top-level
 * window in step with their content. A click on the disclosure button goes through setShown, which
 * hides or shows the content, resizes the window and stores the new state. The text field reports
 * its own height changes to its pane while that pane is expanded, so both paths end in
 * changeWindowHeightBy. Notifications and delegate calls bracket each change that asks for them.
 */
#include "app/inspector/TWInspectorView.h"

#include <QPainter>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/TWNotificationCenter.h"
#include "platform/TWUserDefaults.h"

TWInspectorView::TWInspectorView(const QString& title, QWidget* content, const QString& autosaveName, QWidget* parent)
    : QWidget(parent), disclosureButton_(new QToolButton(this)), content_(content), autosaveName_(autosaveName) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    disclosureButton_->setText(title);
    disclosureButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosureButton_->setAutoRaise(true);
    disclosureButton_->setArrowType(Qt::DownArrow);
    disclosureButton_->setCheckable(true);
    disclosureButton_->setChecked(true);
    QFont bold = disclosureButton_->font();
    bold.setBold(true);
    disclosureButton_->setFont(bold);
    // clicked comes only from the user or click(), so the setChecked calls in the show and hide
    // paths do not loop back here.
    connect(disclosureButton_, &QToolButton::clicked, this, [this] { toggleShown(); });
    layout->addWidget(disclosureButton_, 0, Qt::AlignLeft);
    content_->setParent(this);
    layout->addWidget(content_);

    bool shown = isInitiallyShown_;
    if (!autosaveName_.isEmpty()) {
        TWUserDefaults& defaults = TWUserDefaults::standardUserDefaults();
        // The first use stores the initial state, so the key holds a real value before boolForKey
        // reads it.
        if (!defaults.objectForKey(defaultsKey(autosaveName_)).isValid()) defaults.setBool(shown, defaultsKey(autosaveName_));
        shown = defaults.boolForKey(defaultsKey(autosaveName_));
    }
    // The pane starts out expanded, so only the collapsed case needs work, and it is done silently
    // because no delegate can be set yet.
    if (!shown) hideAndNotify(false);
}

QString TWInspectorView::defaultsKey(const QString& autosaveName) {
    return QStringLiteral("TWInspectorView %1 isShown").arg(autosaveName);
}

void TWInspectorView::setShown(bool shown) {
    if (shown != isShown_) {
        if (shown) showAndNotify(true);
        else hideAndNotify(true);
    }
    // Stored even when nothing changed. Direct calls to showAndNotify or hideAndNotify skip this
    // and leave the saved state alone.
    if (!autosaveName_.isEmpty()) TWUserDefaults::standardUserDefaults().setBool(isShown_, defaultsKey(autosaveName_));
}

// Observers of the notification center hear of a change before the delegate does; the delegate is
// optional.
void TWInspectorView::post(const QString& name, void (TWInspectorViewDelegate::*method)(TWInspectorView*)) {
    TWNotificationCenter::defaultCenter().postNotificationName(name, this);
    if (delegate_) (delegate_->*method)(this);
}

void TWInspectorView::hideAndNotify(bool notify) {
    if (notify) post(QStringLiteral("TWInspectorViewWillHide"), &TWInspectorViewDelegate::inspectorViewWillHide);
    disclosureButton_->setChecked(false);
    disclosureButton_->setArrowType(Qt::RightArrow);
    // Measured before hide(), while the laid-out height still counts. Content that is not on
    // screen may never have been laid out, so its size hint stands in.
    const int height = content_->isVisible() ? content_->height() : content_->sizeHint().height();
    content_->hide();
    isShown_ = false;
    changeWindowHeightBy(-height);
    if (notify) post(QStringLiteral("TWInspectorViewDidHide"), &TWInspectorViewDelegate::inspectorViewDidHide);
}

void TWInspectorView::showAndNotify(bool notify) {
    if (notify) post(QStringLiteral("TWInspectorViewWillShow"), &TWInspectorViewDelegate::inspectorViewWillShow);
    disclosureButton_->setChecked(true);
    disclosureButton_->setArrowType(Qt::DownArrow);
    content_->show();
    isShown_ = true;
    changeWindowHeightBy(content_->sizeHint().height());
    if (notify) post(QStringLiteral("TWInspectorViewDidShow"), &TWInspectorViewDelegate::inspectorViewDidShow);
}

// Also does nothing while the pane has no parent window, since it is then its own top level. The
// height never drops below 1.
void TWInspectorView::changeWindowHeightBy(int delta) {
    QWidget* top = window();
    if (!top || top == this || !top->isVisible()) return; // a hidden window lays itself out when shown
    const QRect frame = top->geometry();
    top->setGeometry(frame.x(), frame.y(), frame.width(), std::max(1, frame.height() + delta));
}

TWSelfExpandingTextField::TWSelfExpandingTextField(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(14);
}

// For example, 30 gives ceil(2.14) = 3 steps, so 42, while 28 stays 28. Zero gives 0, which
// setStringValue raises to one step.
int TWSelfExpandingTextField::heightForUsedHeight(double usedHeight) {
    return int(std::ceil(usedHeight / 14.0)) * 14;
}

void TWSelfExpandingTextField::setStringValue(const QString& text) {
    text_ = text;
    // Remembered so that resizeEvent can tell a new width from the height change made below.
    measuredWidth_ = width();
    // Lay the text out at the field's width, breaking anywhere (paths have no spaces).
    QTextLayout layout(text, font());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double used = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A field not yet laid out can be 0 wide; at least one pixel keeps the line width
        // positive.
        line.setLineWidth(std::max(1, width()));
        used += line.height();
    }
    layout.endLayout();
    const int newHeight = std::max(14, heightForUsedHeight(used));
    // height() is still the old value here, so the difference is what the window must gain: from
    // 14 to 42 it grows by 28. A collapsed pane takes no room, so the window is left alone.
    if (inspectorView_ && inspectorView_->isShown()) inspectorView_->changeWindowHeightBy(newHeight - height());
    setFixedHeight(newHeight);
    update();
}

void TWSelfExpandingTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(QRectF(rect()), text_, option);
}

void TWSelfExpandingTextField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a new width changes the wrapping. Without this test, the setFixedHeight in
    // setStringValue would cause another measurement through its own resize event.
    if (width() != measuredWidth_) setStringValue(text_);
}
