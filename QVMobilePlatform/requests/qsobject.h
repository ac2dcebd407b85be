#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

class QSObject;
class QSArray;

// What a model field holds; decides how a JSON value fills it and how it
// renders back.
enum class QSFieldKind
{
    Int32,      // int32_t
    Int64,      // int64_t
    Flag,       // int8_t: rendered, never filled from JSON
    Text,       // std::optional<std::string>
    Object,     // std::shared_ptr<a QSObject subclass>
    Dictionary, // std::optional<nlohmann::json>, an object
    Array,      // std::shared_ptr<a QSArray subclass>
    List,       // std::optional<nlohmann::json>, a plain array
};

struct QSField
{
    const char* name;
    QSFieldKind kind;
    void* value;
    // Object and Array kinds: read the held object, or make a new one of the
    // declared class, store it and return it.
    QSObject* (*getObject)(void*) = nullptr;
    QSObject* (*newObject)(void*) = nullptr;
    QSArray* (*getArray)(void*) = nullptr;
    QSArray* (*newArray)(void*) = nullptr;
};

// The fields of one model, in declaration order, the object's own class
// first and then its bases.
class QSFieldList
{
public:
    void add(const char* name, int32_t* v) { fields_.push_back({name, QSFieldKind::Int32, v}); }
    void add(const char* name, int64_t* v) { fields_.push_back({name, QSFieldKind::Int64, v}); }
    void add(const char* name, int8_t* v) { fields_.push_back({name, QSFieldKind::Flag, v}); }
    void add(const char* name, std::optional<std::string>* v) { fields_.push_back({name, QSFieldKind::Text, v}); }
    void addDictionary(const char* name, std::optional<nlohmann::json>* v)
    {
        fields_.push_back({name, QSFieldKind::Dictionary, v});
    }
    void addList(const char* name, std::optional<nlohmann::json>* v)
    {
        fields_.push_back({name, QSFieldKind::List, v});
    }

    template <class T>
    void add(const char* name, std::shared_ptr<T>* v)
    {
        if constexpr (std::is_base_of_v<QSArray, T>) {
            QSField f{name, QSFieldKind::Array, v};
            f.getArray = [](void* p) -> QSArray* { return static_cast<std::shared_ptr<T>*>(p)->get(); };
            f.newArray = [](void* p) -> QSArray* {
                auto& slot = *static_cast<std::shared_ptr<T>*>(p);
                slot = std::make_shared<T>();
                return slot.get();
            };
            fields_.push_back(f);
        } else {
            static_assert(std::is_base_of_v<QSObject, T>, "model fields hold QSObject or QSArray subclasses");
            QSField f{name, QSFieldKind::Object, v};
            f.getObject = [](void* p) -> QSObject* { return static_cast<std::shared_ptr<T>*>(p)->get(); };
            f.newObject = [](void* p) -> QSObject* {
                auto& slot = *static_cast<std::shared_ptr<T>*>(p);
                slot = std::make_shared<T>();
                return slot.get();
            };
            fields_.push_back(f);
        }
    }

    const std::vector<QSField>& fields() const { return fields_; }

private:
    std::vector<QSField> fields_;
};

// Base of every model and result of the account kit: filled from the
// maker's JSON answers by field name and kind, rendered back to JSON.
class QSObject
{
public:
    QSObject() = default;
    QSObject(const QSObject&) = delete;
    QSObject& operator=(const QSObject&) = delete;
    virtual ~QSObject() = default;

    // A new T filled from the dictionary; a value that is no object fills
    // nothing.
    template <class T>
    static std::shared_ptr<T> qsobjectFromDictionary(const nlohmann::json& dictionary)
    {
        auto object = std::make_shared<T>();
        object->fillFromDictionary(dictionary);
        return object;
    }

    void fillFromDictionary(const nlohmann::json& dictionary);

    nlohmann::json toDic() const;
    // Compact JSON; member order is not fixed.
    std::string toJsonString() const;
    std::string description() const;

protected:
    // Subclasses add their own fields, then call their base's.
    virtual void describeFields(QSFieldList& fields);

private:
    QSFieldList fieldList() const;
};

// A list of models of one class.
class QSArray
{
public:
    QSArray() = default;
    QSArray(const QSArray&) = delete;
    QSArray& operator=(const QSArray&) = delete;
    virtual ~QSArray() = default;

    // A new item of the list's class; null for a list without one.
    virtual std::shared_ptr<QSObject> newItem() const { return nullptr; }

    size_t count() const { return array.size(); }
    void addObject(std::shared_ptr<QSObject> object) { array.push_back(std::move(object)); }
    std::shared_ptr<QSObject> objectAtIndex(size_t index) const
    {
        return index < array.size() ? array[index] : nullptr;
    }
    // The toDic of each item, in order.
    nlohmann::json toArr() const;

    std::vector<std::shared_ptr<QSObject>> array;
};

// A list class named after its item: QSArrayOf<QSTerm> is a QSTermArray.
template <class T>
class QSArrayOf : public QSArray
{
public:
    std::shared_ptr<QSObject> newItem() const override { return std::make_shared<T>(); }
    std::shared_ptr<T> itemAtIndex(size_t index) const { return std::static_pointer_cast<T>(objectAtIndex(index)); }
};

// A JSON value as the kit reads a text field from a number: the whole part,
// with all 64 bits; doubles beyond the range are clamped.
std::string qsobject_numberToText(const nlohmann::json& number);

// A JSON number (or flag) as the kit reads a 64-bit field: the whole part;
// a number beyond the range gives the range's end (casting it would be
// undefined).
int64_t qsobject_numberToInt64(const nlohmann::json& number);

// Parses an answer's text; a discarded value when it is not JSON or nests
// deeper than any answer does (filling copies and renders values
// recursively, so a deep one would overflow the stack).
nlohmann::json qsobject_parseAnswer(const uint8_t* begin, const uint8_t* end);
