/*
 * Wraps the category editor in a plain widget that it fills to the edges, and forwards calls to
 * it. Construction ends in the longest constructor, so the editor exists before other methods use
 * it.
 */
#include "oz/ozcategorywidget.h"

#include <oz/ozcategoryedit.h>

#include <QVBoxLayout>

// Starts without ids or names; setCategories can supply them later.
OzCategoryWidget::OzCategoryWidget(QWidget *parent, const char *name)
    : OzCategoryWidget(QList<int>(), QString(QLatin1String("")), QString(QLatin1String("")), parent, name)
{
}

OzCategoryWidget::OzCategoryWidget(const QList<int> &ids, const QString &appName, QWidget *parent, const char *name)
    : OzCategoryWidget(ids, appName, appName, parent, name)
{
}

OzCategoryWidget::OzCategoryWidget(const QList<int> &ids, const QString &appName, const QString &visibleName,
                                   QWidget *parent, const char *name)
    : QWidget(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The Qt parent owns the editor, so there is no delete for it.
    editor = new OzCategoryEdit(ids, appName, visibleName, this, name);
    layout->addWidget(editor);
}

OzCategoryWidget::~OzCategoryWidget() = default;

void OzCategoryWidget::setCategories(const QList<int> &ids, const QString &appName)
{
    editor->setCategories(ids, appName, appName);
}

void OzCategoryWidget::setCategories(const QList<int> &ids, const QString &appName, const QString &visibleName)
{
    editor->setCategories(ids, appName, visibleName);
}

QList<int> OzCategoryWidget::newCategories()
{
    // Besides returning ids, this makes the editor announce the change.
    return editor->newCategories();
}

void OzCategoryWidget::kludge()
{
    editor->kludge();
}
