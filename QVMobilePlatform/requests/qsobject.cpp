/*
 * Turns deciphered JSON answers into model objects and renders them back. Each QSObject names its
 * members through describeFields as typed pointers in a QSFieldList. fillFromDictionary matches
 * answer keys to those fields, and fillField converts each value by its field's kind; toDic walks
 * the same list to render. No number is cast out of range: doubles are clamped, large unsigned
 * values saturate or keep their low bits, and texts are read with strtoll. qsobject_parseAnswer
 * refuses answers nested deeper than 256 levels before parsing, which guards the recursive
 * filling.
 */
#include "qsobject.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Doubles are clamped into the target range before the cast: casting an
// out-of-range double is undefined.
template <class Int>
Int clampDouble(double d)
{
    // NaN has no integer value, so it reads as 0.
    if (std::isnan(d))
        return 0;
    // Truncation drops the fraction toward zero: -2.7 gives -2 and 2.7 gives 2.
    d = std::trunc(d);
    // For int32, 3e10 is at or above the maximum and gives 2147483647. The comparisons are
    // inclusive, so a value equal to a limit returns that limit rather than being cast.
    if (d <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (d >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(d);
}

int64_t numberToInt64(const nlohmann::json& v)
{
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        // Unsigned values above the int64 maximum saturate: 18446744073709551615 gives
        // 9223372036854775807.
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                              : static_cast<int64_t>(u);
    }
    if (v.is_number_integer())
        return v.get<int64_t>();
    return clampDouble<int64_t>(v.get<double>());
}

int32_t numberToInt32(const nlohmann::json& v)
{
    if (v.is_number_float())
        return clampDouble<int32_t>(v.get<double>());
    // Unsigned values keep their low 32 bits: 3000000000 becomes -1294967296 and 4294967296
    // becomes 0. The same digits in a text are clamped by textToInt32 instead.
    if (v.is_number_unsigned())
        return static_cast<int32_t>(static_cast<uint32_t>(v.get<uint64_t>()));
    // Whole numbers keep their low 32 bits, as the kit always read them.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(numberToInt64(v))));
}

// The integer at the start of a text: leading white space and a sign
// allowed, 0 when there is no number, saturated on overflow.
int64_t textToInt64(const std::string& text)
{
    errno = 0;
    // No end pointer is asked for, so trailing text is ignored: "12abc" reads 12 and "abc" reads
    // 0.
    const long long value = strtoll(text.c_str(), nullptr, 10);
    return static_cast<int64_t>(value);
}

int32_t textToInt32(const std::string& text)
{
    const int64_t value = textToInt64(text);
    // Text beyond the int32 range is clamped, not wrapped: "3000000000" gives 2147483647.
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

bool isNumber(const nlohmann::json& v)
{
    return v.is_number() || v.is_boolean();
}

void fillField(const QSField& field, const nlohmann::json& v)
{
    // A value of a JSON type the kind does not take leaves the field as it was; null, for
    // instance, never clears a text or an object.
    switch (field.kind) {
    case QSFieldKind::Flag:
        return; // one-byte flags are never filled from an answer
    case QSFieldKind::Int32:
        if (isNumber(v))
            *static_cast<int32_t*>(field.value) = numberToInt32(v);
        else if (v.is_string())
            *static_cast<int32_t*>(field.value) = textToInt32(v.get_ref<const std::string&>());
        return;
    case QSFieldKind::Int64:
        if (isNumber(v))
            *static_cast<int64_t*>(field.value) = numberToInt64(v);
        else if (v.is_string())
            *static_cast<int64_t*>(field.value) = textToInt64(v.get_ref<const std::string&>());
        return;
    case QSFieldKind::Text: {
        auto& text = *static_cast<std::optional<std::string>*>(field.value);
        // A number becomes its whole part as text, so 2.9 gives "2" and true gives "1". An object
        // is stored as its compact JSON, and an array leaves the text unchanged.
        if (isNumber(v))
            text = qsobject_numberToText(v);
        else if (v.is_string())
            text = v.get<std::string>();
        else if (v.is_object())
            text = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    case QSFieldKind::Object:
        // Each filling makes a fresh object that replaces the field's previous one, then fills it
        // recursively.
        if (v.is_object())
            field.newObject(field.value)->fillFromDictionary(v);
        return;
    case QSFieldKind::Dictionary:
        if (v.is_object())
            *static_cast<std::optional<nlohmann::json>*>(field.value) = v;
        return;
    case QSFieldKind::List:
        if (v.is_array())
            *static_cast<std::optional<nlohmann::json>*>(field.value) = v;
        return;
    case QSFieldKind::Array:
        if (v.is_array()) {
            // The list is replaced by a new one before its elements are read, so an array with no
            // usable elements leaves an empty list.
            QSArray* list = field.newArray(field.value);
            for (const auto& element : v) {
                if (!element.is_object())
                    continue;
                std::shared_ptr<QSObject> item = list->newItem();
                // The base QSArray has no item class and returns null, so all elements of such a
                // list are dropped.
                if (!item)
                    continue;
                item->fillFromDictionary(element);
                list->addObject(std::move(item));
            }
        }
        return;
    }
}

} // namespace

std::string qsobject_numberToText(const nlohmann::json& v)
{
    if (v.is_number_unsigned())
        return std::to_string(v.get<uint64_t>());
    return std::to_string(numberToInt64(v));
}

int64_t qsobject_numberToInt64(const nlohmann::json& v)
{
    return numberToInt64(v);
}

void QSObject::describeFields(QSFieldList&)
{
}

QSFieldList QSObject::fieldList() const
{
    QSFieldList list;
    // The list only points at this object's members; rendering does not
    // write through it.
    const_cast<QSObject*>(this)->describeFields(list);
    return list;
}

void QSObject::fillFromDictionary(const nlohmann::json& dictionary)
{
    if (!dictionary.is_object())
        return;
    const QSFieldList list = fieldList();
    // Keys without a matching field are ignored. For each key, the first field of that name wins,
    // and the list puts the object's own class before its bases.
    for (const auto& [key, value] : dictionary.items()) {
        for (const QSField& field : list.fields()) {
            if (key == field.name) {
                fillField(field, value);
                break;
            }
        }
    }
}

nlohmann::json QSObject::toDic() const
{
    nlohmann::json dic = nlohmann::json::object();
    const QSFieldList list = fieldList();
    for (const QSField& field : list.fields()) {
        if (dic.contains(field.name))
            continue; // a subclass's field hides its base's of the same name
        switch (field.kind) {
        case QSFieldKind::Int32:
            dic[field.name] = *static_cast<const int32_t*>(field.value);
            break;
        case QSFieldKind::Int64:
            dic[field.name] = *static_cast<const int64_t*>(field.value);
            break;
        case QSFieldKind::Flag:
            dic[field.name] = static_cast<int>(*static_cast<const int8_t*>(field.value));
            break;
        case QSFieldKind::Text: {
            const auto& text = *static_cast<const std::optional<std::string>*>(field.value);
            // An absent text, object or array is left out of the dictionary rather than rendered
            // as null.
            if (text)
                dic[field.name] = *text;
            break;
        }
        case QSFieldKind::Object:
            if (const QSObject* object = field.getObject(field.value))
                dic[field.name] = object->toDic();
            break;
        case QSFieldKind::Dictionary:
        case QSFieldKind::List: {
            const auto& value = *static_cast<const std::optional<nlohmann::json>*>(field.value);
            if (value)
                dic[field.name] = *value;
            break;
        }
        case QSFieldKind::Array:
            if (const QSArray* list = field.getArray(field.value))
                dic[field.name] = list->toArr();
            break;
        }
    }
    return dic;
}

std::string QSObject::toJsonString() const
{
    // Texts from the network may hold bytes that are not UTF-8: replace them
    // rather than fail.
    return toDic().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string QSObject::description() const
{
    return toDic().dump(1, '\t', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json QSArray::toArr() const
{
    nlohmann::json list = nlohmann::json::array();
    // A null item renders as JSON null, so the positions of the other items are kept.
    for (const auto& item : array)
        list.push_back(item ? item->toDic() : nlohmann::json());
    return list;
}

nlohmann::json qsobject_parseAnswer(const uint8_t* begin, const uint8_t* end)
{
    const int maxNesting = 256;
    // Brackets are counted outside strings; malformed text is the parser's.
    int depth = 0;
    bool inString = false, escaped = false;
    // The scan only counts depth. A backslash escapes the next character, so an escaped quote does
    // not end the string.
    for (const uint8_t* p = begin; p != end; ++p) {
        const char c = static_cast<char>(*p);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // For example, 257 opening brackets in a row give a discarded value before the parser
            // sees them.
            if (++depth > maxNesting)
                return nlohmann::json(nlohmann::json::value_t::discarded);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    // Exceptions are off, so malformed text also gives a discarded value, which is not an object.
    return nlohmann::json::parse(begin, end, nullptr, false);
}
