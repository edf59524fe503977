#pragma once
// One cell of the account pages' work grids: the work's text over its tinted card, the
// like and view counts, badges for a private ("私密") or infringing ("侵权") work and, on
// the user's own works, a menu to delete it, make it public or private or move it to another
// category.
#include <QWidget>
#include <functional>

#include "app_export.h"
#include "models/all_work.h"
#include "models/category.h"

class APP_EXPORT MyworkCell : public QWidget {
    Q_OBJECT
public:
    MyworkCell(AllWork work, std::function<void()> delAction, std::function<void(int)> statusAction,
               std::function<void(const CateModel&, QWidget* chooser)> cateAction = {}, std::function<void()> likeAction = {},
               QWidget* parent = nullptr);
    const AllWork& work() const { return _work; }
    // The badge text for a status ("" for none) and the menu's status entry and its value.
    static QString badge(const AllWork& work);
    static QPair<QString, int> statusEntry(const AllWork& work);
    void showMenu();
    // A tap on the counts: a like, unless it is the user's own publication (role 1 may).
    void like();

private:
    AllWork _work;
    std::function<void()> _del;
    std::function<void(int)> _status;
    std::function<void(const CateModel&, QWidget*)> _cate;
    std::function<void()> _like;
};
