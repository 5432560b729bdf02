/*
 * Builds the small widgets the operation dialogs share: each gets its numeric id as object name
 * and, where it has one, an accessible name. Footer combines two Button calls into the
 * right-aligned OK and 閉じる row and ties OK to the dialog's OnCommand(1).
 */
#include "DialogFields.h"

#include "ui/toolkit/BizDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace DialogFields {

QLineEdit *ReadOnlyField(QWidget *parent, int id, const QString &text, const QString &name)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::number(id));
    edit->setReadOnly(true);
    edit->setAccessibleName(name);
    // Puts the cursor at the start, so a long read-only value shows its beginning.
    edit->setCursorPosition(0);
    return edit;
}

QLineEdit *Field(QWidget *parent, int id, const QString &name, const QString &hint)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setAccessibleName(name);
    edit->setPlaceholderText(hint);
    return edit;
}

QLabel *Label(QWidget *parent, const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

QLabel *Hint(QWidget *parent, int id, const QString &text)
{
    auto *hint = new QLabel(text, parent);
    hint->setObjectName(QString::number(id));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: rgb(64,64,64);"));
    return hint;
}

QPushButton *Button(QWidget *parent, int id, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    // Drops "(&X)" markers and lone "&" signs, so "保存(&S)" is read as "保存" and "&Open" as "Open".
    button->setAccessibleName(
        QString(text).remove(QRegularExpression(QStringLiteral("\\(&.\\)|&"))));
    // No button made here becomes the default by taking focus; Footer sets the one default button
    // itself.
    button->setAutoDefault(false);
    return button;
}

QHBoxLayout *Footer(CBizDialog *dialog, const QString &okText)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *ok = Button(dialog, 1, okText);
    ok->setDefault(true);
    // OK is sent as command 1 to the dialog's own OnCommand, so each dialog decides what OK does.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->OnCommand(1); });
    QPushButton *close = Button(dialog, 2, QStringLiteral("閉じる"));
    // reject is virtual, so this connection runs the dialog's override, including any question it
    // asks before closing.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    return buttons;
}

} // namespace DialogFields
