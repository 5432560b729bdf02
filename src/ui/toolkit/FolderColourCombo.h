#pragma once

#include <QComboBox>

// The drop-down of the ten folder colours (index 0-9), each item the folder icon of its colour
// with the colour's name for screen readers. A DataBox folder keeps its colours at 20-29: the
// stored value goes in and comes out through SetStoredValue / StoredValue.
class CBizFolderColourCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit CBizFolderColourCombo(QWidget *parent = nullptr);
    ~CBizFolderColourCombo() override;

    // The colour index 0-9; out-of-range values choose 0.
    void SetColourIndex(int index);
    int colourIndex() const;
    // A folder's stored colour: 20 or more stands for index − 20 (a DataBox folder's).
    void SetStoredValue(int stored);
    // The chosen index as the folder stores it: + 20 for a DataBox folder.
    int StoredValue(bool dataBox) const;
    // The names of the colours, in index order.
    static const QStringList &ColourNames();
};
