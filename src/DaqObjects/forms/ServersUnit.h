#pragma once
// "Server list": the computers of the network with what the probe finds out
// about a live-data server on each (status, version, acquisition running).
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "DaqObjects/LiveDataUnit.h"

class QPushButton;
class QTreeWidget;

namespace kv {

class TServersForm : public QDialog, public TServerListView {
public:
    TServersForm(TLiveData& Link, QWidget* Parent = nullptr);
    ~TServersForm() override;

    QTreeWidget* ListView;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    // The names to list: the computers of the network unless replaced.
    std::function<void(std::vector<std::string>&)> ListSource;

    void FormActivate();
    void FormClose();
    void ListViewSelectItem();
    void ListViewDblClick();

    // TServerListView
    int32_t Count() override;
    std::string Caption(int32_t Item) override;
    void SetColumn(int32_t Item, int32_t Column, const std::string& Text) override;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    TLiveData& Link;
    bool Activated = false;
};

// The server list dialog; on OK Name is the chosen server and the result true.
bool SelectServer(TLiveData& Link, QWidget* Parent, std::string& Name,
                  const std::function<void(std::vector<std::string>&)>& ListSource = {});

} // namespace kv
