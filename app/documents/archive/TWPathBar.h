#pragma once

#include <QWidget>

class QHBoxLayout;

// A breadcrumb of buttons, one per folder of a file's path down to the file. A click marks a
// component as clicked; a double click asks to reveal it.
class TWPathBar : public QWidget {
    Q_OBJECT
public:
    explicit TWPathBar(QWidget* parent = nullptr);

    void setPath(const QString& path);
    QString path() const { return path_; }
    // The path of each button, from the root folder down to the file.
    QStringList componentPaths() const { return components_; }
    // The component last clicked, "" when none.
    QString clickedPath() const { return clickedPath_; }
    void setBackgroundColor(const QColor& color);

signals:
    void componentDoubleClicked(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHBoxLayout* layout_;
    QString path_;
    QStringList components_;
    QString clickedPath_;
};
