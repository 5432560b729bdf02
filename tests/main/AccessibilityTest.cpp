// The online window as a screen reader meets it: every control the user can reach has a
// name (its own or its label's), the progress line is named while it says nothing, the
// folder combo's drop-down and the star cells say what they are, and the strip that hides
// the button column is reached by keyboard.

#include "MainWindowFixture.h"

#include "ui/main/FileListColumns.h"
#include "ui/main/FileListCtrl.h"
#include "ui/toolkit/BizProgressDialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using W = CSharedFileListDialog;

QString AccessibleName(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

class AccessibilityTest : public MainWindowTest
{};

} // namespace

TEST_F(AccessibilityTest, EveryControlOfTheWindowIsNamed)
{
    QStringList unnamed;
    QString idleProgress;
    QString treeName;
    QString favouriteCell;
    QString otherCell;
    bool stripByTab = false;
    Run([&](W &w) {
        ChooseFolder(w, QStringLiteral("経理/2024"));
        for (QWidget *widget : w.findChildren<QWidget *>()) {
            const bool interactive
                = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
                  || qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractItemView *>(widget)
                  || qobject_cast<QPlainTextEdit *>(widget);
            // The parts of a view (its scroll bars, header) belong to the view.
            if (!interactive || widget->isHidden()
                || qobject_cast<QAbstractItemView *>(widget->parentWidget()))
                continue;
            if (AccessibleName(widget).trimmed().isEmpty())
                unnamed << QString::fromLatin1(widget->metaObject()->className()) + u' '
                               + widget->objectName();
        }
        idleProgress
            = AccessibleName(w.findChild<QLabel *>(QString::number(CBizProgressDialog::MessageId)));
        w.folderCombo()->showPopup();
        treeName = AccessibleName(w.folderCombo()->treeView());
        w.folderCombo()->hidePopup();

        CFileListCtrl *list = w.list();
        const int star = list->ColumnOfKind(ColumnKind::Favorite);
        const QAbstractItemModel *model = list->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, star);
            const QString text = model->data(index, Qt::AccessibleTextRole).toString();
            const CFileRecord *record = list->RecordAt(row);
            if (record && record->isFavorite && favouriteCell.isEmpty())
                favouriteCell = text;
            if (record && !record->isFavorite && otherCell.isEmpty() && !record->folderItem)
                otherCell = text + u'|' + record->FileName();
        }
        QWidget *strip = w.findChild<QWidget *>(QString::number(MainId::ButtonStrip));
        stripByTab = strip && (strip->focusPolicy() & Qt::TabFocus);
    });
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
    EXPECT_FALSE(idleProgress.isEmpty());
    EXPECT_TRUE(treeName.endsWith(QStringLiteral("の一覧"))) << treeName.toStdString();
    EXPECT_TRUE(favouriteCell.endsWith(QStringLiteral("：お気に入り")))
        << favouriteCell.toStdString();
    const QStringList other = otherCell.split(u'|');
    ASSERT_EQ(other.size(), 2);
    EXPECT_EQ(other.at(0), other.at(1) + QStringLiteral("：お気に入りではない"));
    EXPECT_TRUE(stripByTab);
}
