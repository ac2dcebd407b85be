#pragma once

#include <cstddef>

// A list of objects in the order they joined it, linked through a member of
// each object: joining and leaving are a few pointer writes and allocate
// nothing, and a walk goes in the order the program's own calls made. What
// reaches a script in that order is the same on every run, which an order by
// address (a std::set of pointers) is not: the system places the objects
// elsewhere each run. Main thread only, as the objects are.
template <class T>
struct InsertionLink
{
    T* prev = nullptr;
    T* next = nullptr;
    bool linked = false;
};

template <class T>
class InsertionList
{
public:
    using Link = InsertionLink<T> T::*;

    // link: the member of T that links it into this list.
    explicit InsertionList(Link link) : link_(link) {}

    InsertionList(const InsertionList&) = delete;
    InsertionList& operator=(const InsertionList&) = delete;

    bool contains(const T* object) const { return (object->*link_).linked; }
    std::size_t size() const { return size_; }
    T* first() const { return first_; }
    // The one after object, which is in the list; null after the last.
    T* next(const T* object) const { return (object->*link_).next; }

    // Joins at the end; one in the list already keeps its place.
    void pushBack(T* object)
    {
        InsertionLink<T>& link = object->*link_;
        if (link.linked)
            return;
        link.linked = true;
        link.prev = last_;
        link.next = nullptr;
        if (last_)
            (last_->*link_).next = object;
        else
            first_ = object;
        last_ = object;
        ++size_;
    }

    // Nothing for one not in the list.
    void remove(T* object)
    {
        InsertionLink<T>& link = object->*link_;
        if (!link.linked)
            return;
        if (link.prev)
            (link.prev->*link_).next = link.next;
        else
            first_ = link.next;
        if (link.next)
            (link.next->*link_).prev = link.prev;
        else
            last_ = link.prev;
        link = InsertionLink<T>();
        --size_;
    }

private:
    Link link_;
    T* first_ = nullptr;
    T* last_ = nullptr;
    std::size_t size_ = 0;
};
