/*
 * Fills a combo box with one item per folder colour: the colour's folder icon, with the colour's
 * name as the item's accessible text and tooltip. The combo's own tooltip follows the current
 * item. Values go in and come out either as plain indices or as a folder's stored value, which
 * removes and adds back the DataBox offset of 20.
 */
#include "FolderColourCombo.h"

#include "ImageList.h"

CBizFolderColourCombo::CBizFolderColourCombo(QWidget *parent)
    : QComboBox(parent)
{
    CBizImageList &images = CBizImageList::Instance();
    const QStringList &names = ColourNames();
    for (int i = 0; i < CBizImageList::FolderColourCount; ++i) {
        // The icon is the choice; its name is for screen readers and the tooltip.
        addItem(images.FolderIcon(i), QString());
        setItemData(i, names.value(i), Qt::AccessibleTextRole);
        setItemData(i, names.value(i), Qt::ToolTipRole);
    }
    view()->setAccessibleName(QStringLiteral("フォルダの色の一覧"));
    setMinimumContentsLength(2);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(this, &QComboBox::currentIndexChanged, this,
            [this](int index) { setToolTip(ColourNames().value(index)); });
    SetColourIndex(0);
}

CBizFolderColourCombo::~CBizFolderColourCombo() = default;

const QStringList &CBizFolderColourCombo::ColourNames()
{
    // In the order of the folder icons' colours.
    static const QStringList names{
        QStringLiteral("黄"),     QStringLiteral("赤"), QStringLiteral("オレンジ"),
        QStringLiteral("緑"),     QStringLiteral("青"), QStringLiteral("紫"),
        QStringLiteral("ピンク"), QStringLiteral("茶"), QStringLiteral("灰"),
        QStringLiteral("黒"),
    };
    return names;
}

void CBizFolderColourCombo::SetColourIndex(int index)
{
    // Any index outside the items, including -1, selects the first colour.
    setCurrentIndex(index >= 0 && index < count() ? index : 0);
    setToolTip(ColourNames().value(currentIndex()));
}

int CBizFolderColourCombo::colourIndex() const
{
    // An empty combo (-1) reads as 0.
    return qMax(0, currentIndex());
}

void CBizFolderColourCombo::SetStoredValue(int stored)
{
    // Example: 23 gives index 3 and 5 stays 5. Values above 29 end out of range, and
    // SetColourIndex turns them into 0.
    SetColourIndex(stored >= 20 ? stored - 20 : stored);
}

int CBizFolderColourCombo::StoredValue(bool dataBox) const
{
    return colourIndex() + (dataBox ? 20 : 0);
}
