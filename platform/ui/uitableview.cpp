/*
 * Builds a single column of cells, one per row, as children of a scroll view. reloadData first
 * detaches every old cell and pools it by reuse identifier, so the data source's cellForRow can
 * take cells back through dequeueReusableCell. It then stacks the new cells top to bottom and sets
 * the content height. Cells keep a back pointer and a row number, and they route taps and keys to
 * selectRow, which then calls the delegate.
 */
#include "uitableview.h"

namespace kitui {

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : View({0, 0, 320, 44}), reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<View>(Rect{0, 0, 320, 44})), textLabel_(std::make_shared<Label>(Rect{15, 0, 290, 44}))
{
    // The label lives inside the content view, so resizing the content view carries it along.
    addSubview(contentView_);
    contentView_->addSubview(textLabel_);
}

void TableViewCell::touch(TouchPhase phase, Point windowPoint)
{
    // Lifting a finger on a cell that is placed in a table selects its row. A detached cell, with
    // row -1, passes the touch on instead.
    if (phase == TouchPhase::Ended && table_ && row_ >= 0)
        table_->selectRow(row_);
    else
        View::touch(phase, windowPoint);
}

void TableViewCell::keyPress(const KeyPress& key)
{
    if (!key.pressed)
        return;
    // Key releases are ignored, so a key acts only on press.
    if (key.key == Key::Tab)
        moveKeyFocus(screenViewOf(this), this, key.shift);
    else if ((key.key == Key::Return || key.key == Key::Space) && table_ && row_ >= 0)
        table_->selectRow(row_);
}

void TableView::reloadData()
{
    // Each old cell loses its table link and row number and goes into the pool. The data source
    // can then dequeue it during this same reload.
    for (auto& cell : cells_) {
        cell->removeFromSuperview();
        cell->table_ = nullptr;
        cell->row_ = -1;
        reusable_.emplace(cell->reuseIdentifier(), cell);
    }
    cells_.clear();
    contentHeight_ = 0;
    if (!dataSource_) {
        setContentSize({frame().width, 0});
        return;
    }
    const int rows = dataSource_->numberOfRows(this);
    for (int row = 0; row < rows; ++row) {
        auto cell = dataSource_->cellForRow(this, row);
        // A null cell from the data source is replaced by a blank cell with an empty identifier.
        if (!cell)
            cell = std::make_shared<TableViewCell>(std::string());
        // Without a delegate every row is 44 points high.
        const float height = delegate_ ? delegate_->heightForRow(this, row) : 44;
        // Rows stack: rows 44 and 60 high put the third row at y 104.
        cell->setFrame({0, contentHeight_, frame().width, height});
        cell->contentView()->setFrame({0, 0, frame().width, height});
        cell->table_ = this;
        cell->row_ = row;
        addSubview(cell);
        cells_.push_back(cell);
        contentHeight_ += height;
    }
    setContentSize({frame().width, contentHeight_});
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier)
{
    auto it = reusable_.find(identifier);
    // The multimap may hold several cells under one identifier; only one is removed and returned.
    // An identifier with no cells gives null.
    if (it == reusable_.end())
        return nullptr;
    auto cell = it->second;
    reusable_.erase(it);
    return cell;
}

TableViewCell* TableView::cellForRow(int row) const
{
    // Out-of-range rows, negative ones included, give null.
    return row >= 0 && row < static_cast<int>(cells_.size()) ? cells_[static_cast<size_t>(row)].get() : nullptr;
}

void TableView::selectRow(int row)
{
    // Rows that do not exist are never passed to the delegate.
    if (delegate_ && cellForRow(row))
        delegate_->didSelectRow(this, row);
}

} // namespace kitui
