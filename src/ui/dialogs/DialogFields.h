#pragma once

#include <QString>

class CBizDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The small pieces every operation dialog is made of, each named for screen readers.
namespace DialogFields {

// A read-only edit with its id and accessible name.
QLineEdit *ReadOnlyField(QWidget *parent, int id, const QString &text, const QString &name);
// An edit with its id, accessible name and grey hint ("<フォルダ名>").
QLineEdit *Field(QWidget *parent, int id, const QString &name, const QString &hint = {});
// A label whose buddy is the field (its text names the field for screen readers).
QLabel *Label(QWidget *parent, const QString &text, QWidget *buddy);
// The hint line of a dialog (word-wrapped).
QLabel *Hint(QWidget *parent, int id, const QString &text);
// A push button with its id; the accessible name is the text without "&" markers.
QPushButton *Button(QWidget *parent, int id, const QString &text);
// The footer of an operation dialog, right-aligned: its OK button (id 1, the default button,
// with the dialog's text) running the dialog's command 1, and 閉じる (id 2) closing it as Esc
// would (the dialog's own reject, questions included).
QHBoxLayout *Footer(CBizDialog *dialog, const QString &okText);

} // namespace DialogFields
