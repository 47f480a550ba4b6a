/*
 * Turns a path into a row of buttons, one per component, with disabled arrows between them.
 * setPath rebuilds the whole row, and each button carries its own component path, which the click
 * handler and the event filter use to set the clicked component.
 */
#include "app/documents/archive/TWPathBar.h"

#include "app/documents/archive/TWItemIcons.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>

TWPathBar::TWPathBar(QWidget* parent) : QWidget(parent), layout_(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("TWPathBar"));
    layout_->setContentsMargins(4, 2, 4, 2);
    layout_->setSpacing(0);
    setAutoFillBackground(true);
}

void TWPathBar::setBackgroundColor(const QColor& color) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
}

void TWPathBar::setPath(const QString& path) {
    path_ = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The old click may name a component that is not on the new path.
    clickedPath_.clear();
    components_.clear();
    while (QLayoutItem* item = layout_->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted; the trailing stretch has no
        // widget, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    QString walked;
    const QStringList names = path_.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    components_ << QStringLiteral("/");
    // The path grows by one name per step: "/a/b.zip" gives "/", "/a" and "/a/b.zip".
    for (const QString& name : names)
        components_ << (walked += QLatin1Char('/') + name);
    for (qsizetype i = 0; i < components_.size(); ++i) {
        const QString& component = components_[i];
        // The last component counts as the file, except when the path is just "/".
        const bool isFile = i == components_.size() - 1 && i > 0;
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(i == 0 ? QStringLiteral("/") : names[i - 1]);
        button->setIcon(isFile ? TWItemIcons::iconForExtension(QFileInfo(component).suffix())
                               : TWItemIcons::folderIcon());
        button->setIconSize(QSize(16, 16));
        button->setProperty("componentPath", component);
        button->installEventFilter(this);
        // The lambda holds its own copy of the string, so it does not depend on components_
        // staying unchanged.
        connect(button, &QToolButton::clicked, this, [this, component] { clickedPath_ = component; });
        if (i > 0) {
            auto* separator = new QToolButton(this);
            separator->setAutoRaise(true);
            separator->setEnabled(false);
            separator->setArrowType(Qt::RightArrow);
            separator->setFixedSize(12, 16);
            layout_->addWidget(separator);
        }
        layout_->addWidget(button);
    }
    layout_->addStretch();
}

bool TWPathBar::eventFilter(QObject* watched, QEvent* event) {
    // Only component buttons have this filter installed; the arrows do not.
    if (event->type() == QEvent::MouseButtonDblClick) {
        clickedPath_ = watched->property("componentPath").toString();
        emit componentDoubleClicked(clickedPath_);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
