#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uicontrols.h"
#include "uiscrollview.h"

// A single-section table: the data source gives the rows, the delegate
// their heights and the selection; cells are reused by identifier.
namespace kitui {

class TableView;

class TableViewCell : public View
{
public:
    explicit TableViewCell(std::string reuseIdentifier);

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    Label* textLabel() const { return textLabel_.get(); }
    int row() const { return row_; }

    void touch(TouchPhase phase, Point windowPoint) override;
    // With the key focus: Space or Return selects its row (once however
    // long it is held), Tab moves on.
    bool tabStop() const override { return table_ != nullptr; }
    void keyPress(const KeyPress& key) override;

private:
    friend class TableView;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    TableView* table_ = nullptr;
    int row_ = -1;
};

class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRows(TableView* table) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView* table, int row) = 0;
};

class TableViewDelegate
{
public:
    virtual ~TableViewDelegate() = default;
    virtual float heightForRow(TableView*, int) { return 44; }
    virtual void didSelectRow(TableView*, int) {}
};

// Scrolls when its rows are taller than itself.
class TableView : public ScrollView
{
public:
    explicit TableView(Rect frame = {}) : ScrollView(frame) {}

    // Not owned: the screen is both, as a rule.
    void setDataSource(TableViewDataSource* source) { dataSource_ = source; }
    void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }

    // Asks the data source again; the old cells become reusable.
    void reloadData();
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    int numberOfRows() const { return static_cast<int>(cells_.size()); }
    TableViewCell* cellForRow(int row) const;
    void selectRow(int row);
    float contentHeight() const { return contentHeight_; }

private:
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<TableViewCell>> cells_;
    std::multimap<std::string, std::shared_ptr<TableViewCell>> reusable_;
    float contentHeight_ = 0;
};

} // namespace kitui
