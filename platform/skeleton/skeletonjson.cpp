// The skeleton JSON reader and the attachment-name reader. Every member is
// type-checked and every index and count checked before use: a file that
// does not hold what it should gives null and an error text.

#include <cfloat>
#include "stringutil.h"
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "spine.h"
#include "timelines.h"

using nlohmann::json;

namespace {

// Nesting deeper than any skeleton file needs is refused before parsing.
const int kMaxDepth = 64;

// Content errors are thrown as this type so that spSkeletonJson_readSkeletonData can tell them
// apart. It turns a ReadError into error text; other exceptions, such as std::bad_alloc, pass on
// to its caller.
struct ReadError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Every content check ends here, so reading stops at the first bad member. The throw unwinds up to
// spSkeletonJson_readSkeletonData, which deletes the half-filled skeleton data.
[[noreturn]] void fail(const std::string& text)
{
    throw ReadError(text);
}

// Empties a tree from its leaves up. Destroying a filled tree allocates (the
// JSON library flattens it on the heap first), which out of memory would end
// the process from inside a destructor; an emptied one frees without.
void dismantle(json& value) noexcept
{
    // Children are emptied before their container is cleared, so each clear only releases members
    // that are already empty.
    if (value.is_array()) {
        auto& array = *value.get_ptr<json::array_t*>();
        for (json& element : array)
            dismantle(element);
        array.clear();
    } else if (value.is_object()) {
        auto& object = *value.get_ptr<json::object_t*>();
        for (auto& member : object)
            dismantle(member.second);
        object.clear();
    }
}

// Dismantles the tree when the scope ends, before the tree itself goes.
struct Dismantle
{
    // The tree is held by reference. A Dismantle declared after its tree is destroyed before it,
    // because locals die in reverse order of declaration.
    json& tree;
    ~Dismantle() { dismantle(tree); }
};

// Parses the text into root (an empty value); false when it is not JSON.
// Running out of memory throws std::bad_alloc with root emptied.
bool parse(const char* text, size_t length, json* root)
{
    // A null text is refused before any parse. Text that jsonNestsDeeperThan reports as nesting
    // past kMaxDepth is refused too, which also bounds the recursion of dismantle on the tree
    // built below.
    if (!text || jsonNestsDeeperThan(text, length, kMaxDepth))
        return false;
    // The builder writes straight into *root. Its false argument turns off exceptions for syntax
    // errors, so a malformed text shows up in the result of sax_parse or in is_errored() instead
    // of as a throw.
    nlohmann::detail::json_sax_dom_parser<json> builder(*root, false);
    bool parsed;
    try {
        parsed = json::sax_parse(text, text + length, &builder) && !builder.is_errored();
    } catch (...) {
        // A partial tree is emptied before the exception goes on, so destroying it later does not
        // allocate.
        dismantle(*root);
        throw;
    }
    // A failed parse can leave part of a tree in root; it is emptied so the caller gets back an
    // empty value.
    if (!parsed)
        dismantle(*root);
    return parsed;
}

// Gives null both when the value is not an object and when the key is absent. Every getter below
// treats both cases as "absent" and returns its default.
const json* member(const json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Non-numbers fail. Infinities and NaN become 0, and finite values beyond float range are clamped:
// 1e300 gives FLT_MAX and -1e300 gives -FLT_MAX.
float toFloat(const json& value, const char* what)
{
    if (!value.is_number())
        fail(std::string("Invalid number: ") + what);
    const double v = value.get<double>();
    if (!std::isfinite(v))
        return 0;
    return static_cast<float>(std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// An absent member or an explicit null yields def; a member of any other non-number type fails
// through toFloat. For example, {"x": null} with def 0 gives 0.
float getFloat(const json& object, const char* key, float def)
{
    const json* v = member(object, key);
    return v && !v->is_null() ? toFloat(*v, key) : def;
}

int toInt(const json& value, const char* what)
{
    if (!value.is_number())
        fail(std::string("Invalid number: ") + what);
    const double v = value.get<double>();
    // The test is written negated so that NaN also fails, since every comparison with NaN is
    // false. In-range values are truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (!(v >= INT_MIN && v <= INT_MAX))
        fail(std::string("Number out of range: ") + what);
    return static_cast<int>(v);
}

int getInt(const json& object, const char* key, int def)
{
    // Absent or null yields def. A number outside int range fails instead of wrapping.
    const json* v = member(object, key);
    return v && !v->is_null() ? toInt(*v, key) : def;
}

// A flag written as a boolean or as a number (non-zero: set).
bool getFlag(const json& object, const char* key, bool def)
{
    const json* v = member(object, key);
    if (!v || v->is_null())
        return def;
    // Numbers go through toFloat, so 0 and 0.0 read as false and 0.5 reads as true. Strings and
    // other types fail.
    if (v->is_number())
        return toFloat(*v, key) != 0;
    if (!v->is_boolean())
        fail(std::string("Invalid boolean: ") + key);
    return v->get<bool>();
}

bool getBool(const json& object, const char* key, bool def)
{
    // Unlike getFlag, this rejects numbers, so "inheritScale": 1 is an error.
    const json* v = member(object, key);
    if (!v || v->is_null())
        return def;
    if (!v->is_boolean())
        fail(std::string("Invalid boolean: ") + key);
    return v->get<bool>();
}

std::string getString(const json& object, const char* key, const std::string& def)
{
    // Absent or null yields def; numbers, booleans, arrays and objects fail rather than being
    // converted.
    const json* v = member(object, key);
    if (!v || v->is_null())
        return def;
    if (!v->is_string())
        fail(std::string("Invalid string: ") + key);
    return v->get<std::string>();
}

const json& requireArray(const json* v, const char* what)
{
    // Takes a pointer so that an absent member (null) fails exactly like one of the wrong type. It
    // is used where the array is mandatory.
    if (!v || !v->is_array())
        fail(std::string("Expected an array: ") + what);
    return *v;
}

const json& requireObject(const json& v, const char* what)
{
    // Returns its argument so that a check and a use can share one expression.
    if (!v.is_object())
        fail(std::string("Expected an object: ") + what);
    return v;
}

int hexByte(const std::string& s, size_t at)
{
    // Reads the two characters at s[at] and s[at + 1], high digit first: "7F" gives 7 << 4 | 15 =
    // 127. The caller has to guarantee at + 1 < s.size(). Any non-hex character fails with the
    // whole string in the message.
    int v = 0;
    for (size_t i = at; i < at + 2; ++i) {
        const char c = s[i];
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= c - '0';
        else if (c >= 'a' && c <= 'f')
            v |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v |= c - 'A' + 10;
        else
            fail("Invalid color: " + s);
    }
    return v;
}

// "RRGGBBAA".
void getColor(const json& object, const char* key, float* rgba)
{
    // An absent or null color leaves rgba untouched, so the caller's preset (opaque white
    // everywhere in this file) stands.
    const json* v = member(object, key);
    if (!v || v->is_null())
        return;
    // Exactly eight characters are required. Each byte pair is divided by 255: "ff800000" gives 1,
    // 128/255 ≈ 0.502, 0, 0.
    if (!v->is_string() || v->get_ref<const std::string&>().size() != 8)
        fail(std::string("Invalid color: ") + key);
    const std::string& s = v->get_ref<const std::string&>();
    for (int i = 0; i < 4; ++i)
        rgba[i] = static_cast<float>(hexByte(s, static_cast<size_t>(2 * i))) / 255.0f;
}

std::vector<float> floatArray(const json* v, const char* what, float scale)
{
    const json& a = requireArray(v, what);
    std::vector<float> out;
    out.reserve(a.size());
    // Each element is multiplied by scale. One non-number element fails the whole array, naming
    // what.
    for (const json& x : a)
        out.push_back(toFloat(x, what) * scale);
    return out;
}

std::vector<int> intArray(const json* v, const char* what)
{
    const json& a = requireArray(v, what);
    std::vector<int> out;
    out.reserve(a.size());
    // Each element must be a number that fits an int; fractions truncate as in toInt.
    for (const json& x : a)
        out.push_back(toInt(x, what));
    return out;
}

// Indices name vertices and fit the engine's 16-bit index type.
bool trianglesValid(const std::vector<int>& triangles, int vertexCount)
{
    // A bad list gives false rather than a read error, and the caller stores the result on the
    // mesh. The limit of 65536 vertices keeps every index in 0..65535. An empty list passes, and
    // so does any list whose length is a multiple of three with every index below vertexCount.
    if (vertexCount > 65536 || triangles.size() % 3 != 0)
        return false;
    for (int t : triangles)
        if (t < 0 || t >= vertexCount)
            return false;
    return true;
}

void setRegion(spMeshBase* mesh, spAtlasRegion* region)
{
    // Copies the atlas region's texture rectangle, rotation and pixel sizes onto the mesh. This
    // must run before updateUVs, which reads regionU..regionV2 and regionRotate.
    mesh->rendererObject = region;
    mesh->regionU = region->u;
    mesh->regionV = region->v;
    mesh->regionU2 = region->u2;
    mesh->regionV2 = region->v2;
    mesh->regionRotate = region->rotate != 0;
    mesh->regionOffsetX = static_cast<float>(region->offsetX);
    mesh->regionOffsetY = static_cast<float>(region->offsetY);
    mesh->regionWidth = static_cast<float>(region->width);
    mesh->regionHeight = static_cast<float>(region->height);
    mesh->regionOriginalWidth = static_cast<float>(region->originalWidth);
    mesh->regionOriginalHeight = static_cast<float>(region->originalHeight);
}

void updateUVs(spMeshBase* mesh)
{
    // The region's texture extent, for example U 0.25..0.75 gives width 0.5.
    const float width = mesh->regionU2 - mesh->regionU, height = mesh->regionV2 - mesh->regionV;
    const std::vector<float>& r = mesh->regionUVs;
    // Resizing to the full source length means every pair is written. Both callers make regionUVs
    // even-sized, so the loop covers it completely.
    mesh->uvs.resize(r.size());
    for (size_t i = 0; i + 1 < r.size(); i += 2) {
        if (mesh->regionRotate) {
            // For a rotated region the axes swap and v flips. Region-relative (u, v) = (0.2, 0.6)
            // maps to U + 0.6·width and V + height − 0.2·height.
            mesh->uvs[i] = mesh->regionU + r[i + 1] * width;
            mesh->uvs[i + 1] = mesh->regionV + height - r[i] * height;
        } else {
            // Unrotated: region-relative 0..1 coordinates map linearly into the region. With U
            // 0.25, width 0.5 and r 0.5, the result is 0.25 + 0.25 = 0.5.
            mesh->uvs[i] = mesh->regionU + r[i] * width;
            mesh->uvs[i + 1] = mesh->regionV + r[i + 1] * height;
        }
    }
}

class Reader
{
public:
    // Reads one parsed tree into data_. It takes the scale and the atlas from the loader json_.
    Reader(spSkeletonJson* json, spSkeletonData* data) : json_(json), data_(data) {}

    void read(const json& root)
    {
        // The order of steps is required because each one looks up names filled in by earlier
        // ones. Slots and IK constraints need bones; skins need slots; animations need bones,
        // slots, IK constraints, skins and events.
        requireObject(root, "skeleton file");
        checkVersion(root);
        readBones(root);
        readIkConstraints(root);
        readSlots(root);
        readSkins(root);
        readEvents(root);
        readAnimations(root);
    }

private:
    // Applied to lengths, offsets and vertex positions only. Rotations, scale factors, weights and
    // UVs stay as written.
    float scale() const { return json_->scale; }

    // A file of a later format generation holds what this reader would
    // draw wrong (or refuse piecemeal): it is refused as a whole, by its
    // version. Files without one are read.
    static void checkVersion(const json& root)
    {
        const json* skeleton = member(root, "skeleton");
        // A version member that is absent, not a string, or does not start with a digit skips the
        // check.
        const json* version = skeleton ? member(*skeleton, "spine") : nullptr;
        if (!version || !version->is_string())
            return;
        const std::string& text = version->get_ref<const std::string&>();
        // Trace: "3.1.05" gives major 3, minor 1; "2" gives major 2, minor 0; "2.10" gives minor
        // 10, not 1, because each part is compared as a number.
        int major = 0, minor = 0;
        size_t i = 0;
        // Reads at most six digits (at most 999999, which fits in an int) and reports whether it
        // read any.
        auto number = [&](int* out) {
            const size_t start = i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 6)
                *out = *out * 10 + (text[i++] - '0');
            return i > start;
        };
        if (!number(&major))
            return;
        if (i < text.size() && text[i] == '.') {
            ++i;
            number(&minor);
        }
        // Only a newer major, or the same major with a newer minor, is refused. Older versions are
        // read.
        if (major > SP_FORMAT_MAJOR || (major == SP_FORMAT_MAJOR && minor > SP_FORMAT_MINOR))
            fail("format version " + text + "; this player reads format version " + SP_FORMAT_VERSION);
    }

    void readBones(const json& root)
    {
        // A file without bones yields a skeleton without bones.
        const json* bones = member(root, "bones");
        if (!bones)
            return;
        for (const json& b : requireArray(bones, "bones")) {
            requireObject(b, "bone");
            spBoneData bone;
            bone.name = getString(b, "name", "");
            const std::string parent = getString(b, "parent", "");
            if (!parent.empty()) {
                // The lookup only sees bones already pushed, so a parent must come before its
                // child in the array. A bone naming itself or a later bone as parent fails.
                bone.parent = spSkeletonData_findBoneIndex(data_, parent.c_str());
                if (bone.parent < 0)
                    fail("Parent bone not found: " + parent);
            }
            bone.length = getFloat(b, "length", 0) * scale();
            bone.x = getFloat(b, "x", 0) * scale();
            bone.y = getFloat(b, "y", 0) * scale();
            bone.rotation = getFloat(b, "rotation", 0);
            bone.scaleX = getFloat(b, "scaleX", 1);
            bone.scaleY = getFloat(b, "scaleY", 1);
            // Read strictly as booleans, while the flip flags below also accept numbers through
            // getFlag.
            bone.inheritScale = getBool(b, "inheritScale", true);
            bone.inheritRotation = getBool(b, "inheritRotation", true);
            bone.flipX = getFlag(b, "flipX", false);
            bone.flipY = getFlag(b, "flipY", false);
            data_->bones.push_back(bone);
        }
    }

    int findBone(const json& object, const char* key, const std::string& what)
    {
        // An absent key is looked up as the empty name. The error message starts with what, so it
        // names the role of the bone.
        const std::string name = getString(object, key, "");
        const int index = spSkeletonData_findBoneIndex(data_, name.c_str());
        if (index < 0)
            fail(what + " bone not found: " + name);
        return index;
    }

    void readIkConstraints(const json& root)
    {
        const json* constraints = member(root, "ik");
        if (!constraints)
            return;
        for (const json& c : requireArray(constraints, "ik")) {
            requireObject(c, "IK constraint");
            spIkConstraintData ik;
            ik.name = getString(c, "name", "");
            // The bones member is mandatory and must be an array of bone names; each name must
            // already exist among the bones.
            for (const json& b : requireArray(member(c, "bones"), "IK constraint bones")) {
                if (!b.is_string())
                    fail("Invalid string: bones");
                const int index = spSkeletonData_findBoneIndex(data_, b.get_ref<const std::string&>().c_str());
                if (index < 0)
                    fail("IK bone not found: " + b.get<std::string>());
                ik.bones.push_back(index);
            }
            // The solver works on one bone or on a parent and its child.
            if (ik.bones.empty() || ik.bones.size() > 2 ||
                (ik.bones.size() == 2 && data_->bones[static_cast<size_t>(ik.bones[1])].parent != ik.bones[0]))
                fail("Invalid IK constraint bones: " + ik.name);
            // The target may be any bone, including one of the constrained bones' ancestors.
            ik.target = findBone(c, "target", "IK target");
            // A true bendPositive (or a non-zero number) gives 1, a false one gives -1; when the
            // member is absent the direction is 1.
            ik.bendDirection = getFlag(c, "bendPositive", true) ? 1 : -1;
            ik.mix = getFloat(c, "mix", 1);
            data_->ikConstraints.push_back(ik);
        }
    }

    void readSlots(const json& root)
    {
        const json* slots = member(root, "slots");
        if (!slots)
            return;
        for (const json& s : requireArray(slots, "slots")) {
            requireObject(s, "slot");
            spSlotData slot;
            slot.name = getString(s, "name", "");
            const std::string bone = getString(s, "bone", "");
            // The bone member is required in effect: an absent one is looked up as the empty name
            // and fails if no bone matches.
            slot.bone = spSkeletonData_findBoneIndex(data_, bone.c_str());
            if (slot.bone < 0)
                fail("Slot bone not found: " + bone);
            // Opaque white unless the slot gives a color.
            float rgba[4] = {1, 1, 1, 1};
            getColor(s, "color", rgba);
            slot.r = rgba[0];
            slot.g = rgba[1];
            slot.b = rgba[2];
            slot.a = rgba[3];
            slot.attachmentName = getString(s, "attachment", "");
            const std::string blend = getString(s, "blend", "");
            // The string "additive" or the boolean "additive": true selects additive blending. The
            // boolean is read only when the string is not "additive", and a non-boolean there
            // fails. Any other blend string leaves blendMode as spSlotData sets it.
            if (blend == "additive" || getBool(s, "additive", false))
                slot.blendMode = SP_BLEND_MODE_ADDITIVE;
            else if (blend == "multiply")
                slot.blendMode = SP_BLEND_MODE_MULTIPLY;
            else if (blend == "screen")
                slot.blendMode = SP_BLEND_MODE_SCREEN;
            data_->slots.push_back(slot);
        }
    }

    void readSkins(const json& root)
    {
        // Skins form an object keyed by skin name. The library stores objects in a std::map, so
        // skins, slots and attachments are visited in key order, not file order.
        const json* skins = member(root, "skins");
        if (!skins)
            return;
        requireObject(*skins, "skins");
        for (auto skinIt = skins->begin(); skinIt != skins->end(); ++skinIt) {
            // The skin goes into data_ before its attachments are read, so a later failure finds
            // it already attached to the data being discarded.
            auto* skin = new spSkin;
            skin->name = skinIt.key();
            data_->skins.push_back(skin);
            if (skin->name == "default")
                data_->defaultSkin = skin;
            const json& slots = requireObject(skinIt.value(), "skin");
            for (auto slotIt = slots.begin(); slotIt != slots.end(); ++slotIt) {
                const int slotIndex = spSkeletonData_findSlotIndex(data_, slotIt.key().c_str());
                if (slotIndex < 0)
                    fail("Skin slot not found: " + slotIt.key());
                const json& attachments = requireObject(slotIt.value(), "skin slot");
                for (auto it = attachments.begin(); it != attachments.end(); ++it) {
                    spAttachment* attachment = readAttachment(it.key(), it.value());
                    // Each entry ties a slot index and an attachment key to the new attachment.
                    // The key, not the attachment's name member, is what spSkin_getAttachment is
                    // later asked for in readFfdTimeline.
                    skin->entries.push_back({slotIndex, it.key(), attachment});
                }
            }
        }
    }

    spAtlasRegion* findRegion(const std::string& path)
    {
        // Looks the path up in the loader's atlas and turns a missing region into a read error
        // naming the path.
        spAtlasRegion* region = spAtlas_findRegion(json_->atlas, path.c_str());
        if (!region)
            fail("Region not found: " + path);
        return region;
    }

    spAttachment* readAttachment(const std::string& key, const json& a)
    {
        requireObject(a, "attachment");
        // The name defaults to the skin key and the path defaults to the name, so a bare {}
        // attachment looks up a region named after its key.
        const std::string name = getString(a, "name", key);
        const std::string path = getString(a, "path", name);
        const std::string type = getString(a, "type", "region");
        const float s = scale();
        if (type == "region") {
            // Each branch deletes its attachment on any exception and rethrows, since the
            // attachment is not yet stored in the skin.
            auto* r = new spRegionAttachment;
            r->name = name;
            r->path = path;
            try {
                spAtlasRegion* region = findRegion(path);
                r->rendererObject = region;
                spRegionAttachment_setUVs(r, region->u, region->v, region->u2, region->v2, region->rotate);
                r->regionOffsetX = static_cast<float>(region->offsetX);
                r->regionOffsetY = static_cast<float>(region->offsetY);
                r->regionWidth = static_cast<float>(region->width);
                r->regionHeight = static_cast<float>(region->height);
                r->regionOriginalWidth = static_cast<float>(region->originalWidth);
                r->regionOriginalHeight = static_cast<float>(region->originalHeight);
                r->x = getFloat(a, "x", 0) * s;
                r->y = getFloat(a, "y", 0) * s;
                r->scaleX = getFloat(a, "scaleX", 1);
                r->scaleY = getFloat(a, "scaleY", 1);
                r->rotation = getFloat(a, "rotation", 0);
                // Width and height default to 32 before scaling.
                r->width = getFloat(a, "width", 32) * s;
                r->height = getFloat(a, "height", 32) * s;
                float rgba[4] = {1, 1, 1, 1};
                getColor(a, "color", rgba);
                r->r = rgba[0];
                r->g = rgba[1];
                r->b = rgba[2];
                r->a = rgba[3];
            } catch (...) {
                delete r;
                throw;
            }
            return r;
        }
        if (type == "mesh") {
            auto* m = new spMeshAttachment;
            try {
                m->name = name;
                m->path = path;
                setRegion(m, findRegion(path));
                // Plain mesh vertices are x, y pairs in skeleton units and are scaled here; UVs
                // are region-relative and are not scaled.
                m->vertices = floatArray(member(a, "vertices"), "vertices", s);
                m->regionUVs = floatArray(member(a, "uvs"), "uvs", 1);
                // There must be one UV pair per vertex pair, for example 8 vertex floats with 8 UV
                // floats.
                if (m->vertices.size() % 2 != 0 || m->regionUVs.size() != m->vertices.size() ||
                    m->vertices.size() > INT_MAX)
                    fail("Mesh vertices and uvs do not match: " + name);
                // verticesCount counts floats, not vertices: four vertices give 8.
                m->verticesCount = static_cast<int>(m->vertices.size());
                m->triangles = intArray(member(a, "triangles"), "triangles");
                // A bad triangle list does not fail the read; the mesh only records it.
                m->trianglesValid = trianglesValid(m->triangles, m->verticesCount / 2);
                updateUVs(m);
                readMeshCommon(m, SP_ATTACHMENT_MESH, a);
            } catch (...) {
                delete m;
                throw;
            }
            return m;
        }
        // Both type names read the same weighted-vertex layout.
        if (type == "skinnedmesh" || type == "weightedmesh") {
            auto* m = new spSkinnedMeshAttachment;
            try {
                m->name = name;
                m->path = path;
                setRegion(m, findRegion(path));
                m->regionUVs = floatArray(member(a, "uvs"), "uvs", 1);
                if (m->regionUVs.size() % 2 != 0 || m->regionUVs.size() > INT_MAX)
                    fail("Invalid mesh uvs: " + name);
                m->uvsCount = static_cast<int>(m->regionUVs.size());
                // Read unscaled because counts and bone indices share this array. Each vertex is a
                // count n followed by n groups of bone, x, y, weight.
                const std::vector<float> vertices = floatArray(member(a, "vertices"), "vertices", 1);
                const int boneCount = static_cast<int>(data_->bones.size());
                size_t i = 0;
                // One weighted vertex per UV pair. Trace for one vertex with [1, 0, 10, 20, 1]: n
                // = 1, bone 0, weights 10·s, 20·s, 1. That gives bones [1, 0] and i ends at 5.
                for (int v = 0; v < m->uvsCount / 2; ++v) {
                    if (i >= vertices.size())
                        fail("Skinned mesh vertices end early: " + name);
                    const float n = vertices[i++];
                    // n must be a whole number from 0 to the bone count, and 4·n values must
                    // remain. With n = 2 and only 7 values left, the vertex fails. Values after
                    // the last vertex are ignored.
                    if (!(n >= 0 && n <= boneCount) || n != std::floor(n) ||
                        static_cast<size_t>(n) * 4 > vertices.size() - i)
                        fail("Invalid skinned mesh vertex: " + name);
                    m->bones.push_back(static_cast<int>(n));
                    for (int k = 0; k < static_cast<int>(n); ++k, i += 4) {
                        const float bone = vertices[i];
                        if (!(bone >= 0 && bone < boneCount))
                            fail("Invalid skinned mesh bone: " + name);
                        m->bones.push_back(static_cast<int>(bone));
                        // Bone-local positions take the skeleton scale; the weight itself does
                        // not.
                        m->weights.push_back(vertices[i + 1] * s);
                        m->weights.push_back(vertices[i + 2] * s);
                        m->weights.push_back(vertices[i + 3]);
                    }
                }
                m->triangles = intArray(member(a, "triangles"), "triangles");
                // Triangle indices are checked against the vertex count taken from the UVs,
                // uvsCount / 2.
                m->trianglesValid = trianglesValid(m->triangles, m->uvsCount / 2);
                updateUVs(m);
                readMeshCommon(m, SP_ATTACHMENT_SKINNED_MESH, a);
            } catch (...) {
                delete m;
                throw;
            }
            return m;
        }
        if (type == "boundingbox") {
            // Bounding boxes use no atlas region; their path is read but not stored, and the
            // vertices are scaled like mesh positions.
            auto* b = new spBoundingBoxAttachment;
            b->name = name;
            b->type = SP_ATTACHMENT_BOUNDING_BOX;
            try {
                b->vertices = floatArray(member(a, "vertices"), "vertices", s);
            } catch (...) {
                delete b;
                throw;
            }
            return b;
        }
        // fail does not return, so no value is needed after it.
        fail("Unknown attachment type: " + type);
    }

    void readMeshCommon(spMeshBase* m, spAttachmentType type, const json& a)
    {
        // Called last in each mesh branch, after the type-specific members have been read.
        m->type = type;
        float rgba[4] = {1, 1, 1, 1};
        getColor(a, "color", rgba);
        m->r = rgba[0];
        m->g = rgba[1];
        m->b = rgba[2];
        m->a = rgba[3];
        // The file gives the hull in vertices, and it is stored as a float count: a hull of 4
        // becomes 8.
        m->hullLength = getInt(a, "hull", 0) * 2;
        m->width = getFloat(a, "width", 0) * scale();
        m->height = getFloat(a, "height", 0) * scale();
    }

    void readEvents(const json& root)
    {
        // Events form an object keyed by event name. Each one is pushed into data_ before its
        // values are read.
        const json* events = member(root, "events");
        if (!events)
            return;
        requireObject(*events, "events");
        for (auto it = events->begin(); it != events->end(); ++it) {
            requireObject(it.value(), "event");
            auto* e = new spEventData;
            data_->events.push_back(e);
            e->name = it.key();
            // Defaults are 0, 0 and the empty string; an event timeline's frames fall back to
            // these values.
            e->intValue = getInt(it.value(), "int", 0);
            e->floatValue = getFloat(it.value(), "float", 0);
            e->stringValue = getString(it.value(), "string", "");
        }
    }

    void readAnimations(const json& root)
    {
        // Each animation is pushed into data_ before its timelines are read, so a failure part-way
        // leaves it attached to the data that is being discarded.
        const json* animations = member(root, "animations");
        if (!animations)
            return;
        requireObject(*animations, "animations");
        for (auto it = animations->begin(); it != animations->end(); ++it) {
            auto* animation = new spAnimation;
            data_->animations.push_back(animation);
            animation->name = it.key();
            readAnimation(animation, requireObject(it.value(), "animation"));
        }
    }

    static void readCurve(const json& frame, spCurve* curve)
    {
        // An absent or null curve leaves the default curve that the caller has just emplaced.
        const json* c = member(frame, "curve");
        if (!c || c->is_null())
            return;
        // Only "stepped" changes the curve; any other string is ignored without error.
        if (c->is_string()) {
            if (c->get_ref<const std::string&>() == "stepped")
                curve->kind = spCurve::Stepped;
            return;
        }
        // An array must hold exactly four numbers, read as the control points cx1, cy1, cx2, cy2.
        if (!c->is_array() || c->size() != 4)
            fail("Invalid curve");
        curve->kind = spCurve::Bezier;
        curve->cx1 = toFloat((*c)[0], "curve");
        curve->cy1 = toFloat((*c)[1], "curve");
        curve->cx2 = toFloat((*c)[2], "curve");
        curve->cy2 = toFloat((*c)[3], "curve");
    }

    // The frame's time, and the animation's duration stretched to it.
    static float frameTime(const json& frame, spAnimation* animation)
    {
        requireObject(frame, "frame");
        // A frame without a time is at 0. Times are not checked for order. Frames at 0, 0.5 and
        // 1.2 stretch the duration to 1.2.
        const float t = getFloat(frame, "time", 0);
        animation->duration = std::max(animation->duration, t);
        return t;
    }

    template <class T>
    T* add(spAnimation* animation)
    {
        // The timeline is added to the animation before its frames are read.
        T* t = new T;
        animation->timelines.push_back(t);
        return t;
    }

    // fn(index, timeline name, frames) for every timeline with frames of
    // every bone or slot (as find names them) under the member key.
    template <class Find, class Fn>
    void eachTimeline(const json& a, const char* key, const char* notFound, Find find, Fn fn)
    {
        // An absent owner member adds nothing. Each owner name must resolve, each timeline must be
        // an array, and an empty array adds no timeline.
        const json* owners = member(a, key);
        if (!owners)
            return;
        requireObject(*owners, key);
        for (auto it = owners->begin(); it != owners->end(); ++it) {
            const int index = find(data_, it.key().c_str());
            if (index < 0)
                fail(notFound + it.key());
            const json& timelines = requireObject(it.value(), "timelines");
            for (auto t = timelines.begin(); t != timelines.end(); ++t) {
                const json& frames = requireArray(&t.value(), "timeline");
                if (!frames.empty())
                    fn(index, t.key(), frames);
            }
        }
    }

    void readAnimation(spAnimation* animation, const json& a)
    {
        // Timelines are appended in this order: bone, slot, IK, FFD, event, draw order.
        eachTimeline(a, "bones", "Bone not found: ", spSkeletonData_findBoneIndex,
                     [&](int boneIndex, const std::string& kind, const json& frames) {
            if (kind == "rotate") {
                auto* tl = add<spRotateTimeline>(animation);
                tl->boneIndex = boneIndex;
                for (const json& f : frames) {
                    tl->times.push_back(frameTime(f, animation));
                    tl->angles.push_back(getFloat(f, "angle", 0));
                    // One curve per frame, kept parallel to times.
                    tl->curves.emplace_back();
                    readCurve(f, &tl->curves.back());
                }
            } else if (kind == "translate" || kind == "scale") {
                auto* tl = add<spTranslateTimeline>(animation);
                tl->boneIndex = boneIndex;
                // Translate and scale share one timeline type; the flag tells them apart.
                tl->scale = kind == "scale";
                // Positions take the skeleton scale and default to 0; scale factors stay unscaled
                // and default to 1. At scale 0.5, translate x 100 becomes 50, while scale x 2
                // stays 2.
                const float s = tl->scale ? 1 : scale();
                const float def = tl->scale ? 1 : 0;
                for (const json& f : frames) {
                    tl->times.push_back(frameTime(f, animation));
                    tl->xs.push_back(getFloat(f, "x", def) * s);
                    tl->ys.push_back(getFloat(f, "y", def) * s);
                    tl->curves.emplace_back();
                    readCurve(f, &tl->curves.back());
                }
            } else if (kind == "flipX" || kind == "flipY") {
                auto* tl = add<spFlipTimeline>(animation);
                tl->boneIndex = boneIndex;
                tl->x = kind == "flipX";
                for (const json& f : frames) {
                    tl->times.push_back(frameTime(f, animation));
                    // flipX frames read the "x" member and flipY frames read "y". Numbers are
                    // accepted as flags.
                    tl->flips.push_back(getFlag(f, tl->x ? "x" : "y", false));
                }
            }
            // Other bone timelines are not played.
        });
        eachTimeline(a, "slots", "Slot not found: ", spSkeletonData_findSlotIndex,
                     [&](int slotIndex, const std::string& kind, const json& frames) {
            // One timeline per slot and kind, with four color floats per frame appended to rgba.
            if (kind == "color") {
                auto* tl = add<spColorTimeline>(animation);
                tl->slotIndex = slotIndex;
                for (const json& f : frames) {
                    tl->times.push_back(frameTime(f, animation));
                    // A frame without a color keys opaque white.
                    float rgba[4] = {1, 1, 1, 1};
                    getColor(f, "color", rgba);
                    tl->rgba.insert(tl->rgba.end(), rgba, rgba + 4);
                    tl->curves.emplace_back();
                    readCurve(f, &tl->curves.back());
                }
            } else if (kind == "attachment") {
                auto* tl = add<spAttachmentTimeline>(animation);
                tl->slotIndex = slotIndex;
                for (const json& f : frames) {
                    tl->times.push_back(frameTime(f, animation));
                    const json* n = member(f, "name");
                    const bool has = n && !n->is_null();
                    if (has && !n->is_string())
                        fail("Invalid attachment name");
                    // hasName separates a missing or null name from an explicit empty string "".
                    tl->hasName.push_back(has);
                    tl->names.push_back(has ? n->get<std::string>() : std::string());
                }
            } else {
                // Unlike unknown bone timelines, which are skipped, an unknown slot timeline kind
                // fails the read.
                fail("Invalid timeline type for a slot: " + kind);
            }
        });
        readIkTimelines(animation, a);
        readFfdTimelines(animation, a);
        if (const json* events = member(a, "events")) {
            const json& frames = requireArray(events, "event timeline");
            if (!frames.empty()) {
                auto* tl = add<spEventTimeline>(animation);
                for (const json& f : frames) {
                    tl->times.push_back(frameTime(f, animation));
                    const std::string name = getString(f, "name", "");
                    const spEventData* data = nullptr;
                    // The name must match an event declared under "events", so readEvents has to
                    // run before animations are read.
                    for (const spEventData* e : data_->events)
                        if (e->name == name)
                            data = e;
                    if (!data)
                        fail("Event not found: " + name);
                    spEvent e;
                    e.data = data;
                    // Each frame may override the declared values; otherwise it copies them.
                    e.intValue = getInt(f, "int", data->intValue);
                    e.floatValue = getFloat(f, "float", data->floatValue);
                    e.stringValue = getString(f, "string", data->stringValue);
                    e.time = tl->times.back();
                    tl->events.push_back(e);
                }
            }
        }
        // Both spellings are accepted; "drawOrder" wins when both are present.
        const json* drawOrder = member(a, "drawOrder");
        if (!drawOrder)
            drawOrder = member(a, "draworder");
        if (drawOrder) {
            const json& frames = requireArray(drawOrder, "draw order timeline");
            if (!frames.empty()) {
                auto* tl = add<spDrawOrderTimeline>(animation);
                for (const json& f : frames) {
                    tl->times.push_back(frameTime(f, animation));
                    // A frame without offsets stores an empty order.
                    tl->orders.push_back(readDrawOrder(f));
                }
            }
        }
    }

    void readIkTimelines(spAnimation* animation, const json& a)
    {
        // IK timelines are keyed by constraint name and need readIkConstraints to have run.
        const json* constraints = member(a, "ik");
        if (!constraints)
            return;
        requireObject(*constraints, "ik");
        for (auto it = constraints->begin(); it != constraints->end(); ++it) {
            const int index = spSkeletonData_findIkConstraintIndex(data_, it.key().c_str());
            if (index < 0)
                fail("IK constraint not found: " + it.key());
            const json& frames = requireArray(&it.value(), "IK timeline");
            if (frames.empty())
                continue;
            auto* tl = add<spIkConstraintTimeline>(animation);
            tl->ikConstraintIndex = index;
            for (const json& f : frames) {
                tl->times.push_back(frameTime(f, animation));
                // Mix defaults to 1 and the bend direction to 1, the same defaults a constraint
                // has.
                tl->mixes.push_back(getFloat(f, "mix", 1));
                tl->bendDirections.push_back(getFlag(f, "bendPositive", true) ? 1 : -1);
                tl->curves.emplace_back();
                readCurve(f, &tl->curves.back());
            }
        }
    }

    // "ffd": skin, slot, attachment, frames. A frame's "vertices" start at
    // "offset"; a mesh's frames hold its setup vertices plus the offsets, a
    // skinned mesh's the offsets of its weighted positions.
    void readFfdTimelines(spAnimation* animation, const json& a)
    {
        // The named skin must already have been read by readSkins.
        const json* skins = member(a, "ffd");
        if (!skins)
            return;
        requireObject(*skins, "ffd");
        for (auto skinIt = skins->begin(); skinIt != skins->end(); ++skinIt) {
            const spSkin* skin = spSkeletonData_findSkin(data_, skinIt.key().c_str());
            if (!skin)
                fail("Skin not found: " + skinIt.key());
            const json& slots = requireObject(skinIt.value(), "ffd skin");
            for (auto slotIt = slots.begin(); slotIt != slots.end(); ++slotIt) {
                const int slotIndex = spSkeletonData_findSlotIndex(data_, slotIt.key().c_str());
                if (slotIndex < 0)
                    fail("Slot not found: " + slotIt.key());
                const json& attachments = requireObject(slotIt.value(), "ffd slot");
                for (auto it = attachments.begin(); it != attachments.end(); ++it)
                    readFfdTimeline(animation, skin, slotIndex, it.key(), it.value());
            }
        }
    }

    void readFfdTimeline(spAnimation* animation, const spSkin* skin, int slotIndex, const std::string& name,
                         const json& value)
    {
        // The attachment is looked up in this skin only, by the key it was stored under.
        const spAttachment* attachment = spSkin_getAttachment(skin, slotIndex, name.c_str());
        if (!attachment)
            fail("FFD attachment not found: " + name);
        const spMeshAttachment* mesh = nullptr;
        // count is the length of every frame in floats: verticesCount for a plain mesh,
        // spSkinnedMeshAttachment_deformCount for a skinned one.
        int count;
        if (attachment->type == SP_ATTACHMENT_MESH) {
            mesh = static_cast<const spMeshAttachment*>(attachment);
            count = mesh->verticesCount;
        } else if (attachment->type == SP_ATTACHMENT_SKINNED_MESH) {
            count = spSkinnedMeshAttachment_deformCount(static_cast<const spSkinnedMeshAttachment*>(attachment));
        } else {
            fail("FFD attachment is not a mesh: " + name);
        }
        const json& frames = requireArray(&value, "ffd timeline");
        if (frames.empty())
            return;
        auto* tl = add<spFfdTimeline>(animation);
        tl->slotIndex = slotIndex;
        tl->attachment = attachment;
        tl->vertexCount = count;
        for (const json& f : frames) {
            tl->times.push_back(frameTime(f, animation));
            // Each frame starts as count zeros. The listed values fill in from start, and all
            // other values keep 0.
            std::vector<float> vertices(static_cast<size_t>(count), 0.0f);
            if (const json* v = member(f, "vertices"); v && !v->is_null()) {
                const std::vector<float> offsets = floatArray(v, "vertices", scale());
                const int start = getInt(f, "offset", 0);
                // start must lie in 0..count and the values must fit after it. With count 6 and
                // start 5, two values fail because only one slot remains.
                if (start < 0 || start > count || offsets.size() > static_cast<size_t>(count - start))
                    fail("Invalid FFD vertices: " + name);
                // Trace with count 6, offset 2 and vertices [1, 1] at scale 1: the frame becomes
                // [0, 0, 1, 1, 0, 0].
                std::copy(offsets.begin(), offsets.end(), vertices.begin() + start);
            }
            // For plain meshes the setup vertices are added, so the frame holds absolute
            // positions. mesh->vertices holds verticesCount floats, the same length as vertices.
            if (mesh)
                for (size_t k = 0; k < vertices.size(); ++k)
                    vertices[k] += mesh->vertices[k];
            tl->frames.push_back(std::move(vertices));
            tl->curves.emplace_back();
            readCurve(f, &tl->curves.back());
        }
    }

    // The slots' order from the offsets of the listed slots, the others
    // keeping their relative order in the free places.
    std::vector<int> readDrawOrder(const json& frame)
    {
        // Returns an empty order when the frame gives no offsets. Otherwise order[i] is the slot
        // drawn at position i.
        const json* offsets = member(frame, "offsets");
        if (!offsets || offsets->is_null())
            return {};
        const int slotCount = static_cast<int>(data_->slots.size());
        std::vector<int> order(static_cast<size_t>(slotCount), -1);
        std::vector<int> unchanged;
        unchanged.reserve(static_cast<size_t>(slotCount));
        int original = 0;
        // Trace with 4 slots and one offset, slot 1 by +2. Slot 0 goes to unchanged, then order[3]
        // = 1. Slots 2 and 3 join unchanged, giving [0, 2, 3]. Filling from the end gives order[2]
        // = 3, order[1] = 2, order[0] = 0, so the result is [0, 2, 3, 1].
        for (const json& o : requireArray(offsets, "draw order offsets")) {
            requireObject(o, "draw order offset");
            const std::string slot = getString(o, "slot", "");
            const int slotIndex = spSkeletonData_findSlotIndex(data_, slot.c_str());
            if (slotIndex < 0)
                fail("Slot not found: " + slot);
            // Offsets must be listed in slot order. Because original passes each listed slot,
            // naming a slot twice also fails here.
            if (slotIndex < original)
                fail("Draw order offsets out of order: " + slot);
            // Slots skipped over keep their relative order in unchanged.
            while (original != slotIndex)
                unchanged.push_back(original++);
            // Computed in long long so that a large offset cannot overflow before the range test.
            const long long to = static_cast<long long>(original) + getInt(o, "offset", 0);
            // The target must lie inside the order and must not already be taken by an earlier
            // offset.
            if (to < 0 || to >= slotCount || order[static_cast<size_t>(to)] != -1)
                fail("Invalid draw order offset: " + slot);
            order[static_cast<size_t>(to)] = original++;
        }
        while (original < slotCount)
            unchanged.push_back(original++);
        // Free positions are filled from the end with the last unchanged slots, so the unlisted
        // slots keep their relative order.
        for (int i = slotCount - 1; i >= 0; --i) {
            if (order[static_cast<size_t>(i)] != -1)
                continue;
            // Fails rather than reading past the end of unchanged.
            if (unchanged.empty())
                fail("Invalid draw order");
            order[static_cast<size_t>(i)] = unchanged.back();
            unchanged.pop_back();
        }
        return order;
    }

    // The loader, which supplies scale and atlas; Reader never deletes it.
    spSkeletonJson* json_;
    // The skeleton being filled; its owner deletes it when reading fails.
    spSkeletonData* data_;
};

} // namespace

// Quoted in the error text that checkVersion gives for newer files.
const char* const SP_FORMAT_VERSION = "2.1";

spSkeletonJson* spSkeletonJson_create(spAtlas* atlas)
{
    // Only the atlas pointer is stored. findRegion uses it for every region and mesh attachment
    // read through this loader.
    auto* self = new spSkeletonJson;
    self->atlas = atlas;
    return self;
}

void spSkeletonJson_dispose(spSkeletonJson* self)
{
    delete self;
}

spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* text, int length)
{
    // The error is cleared first, so a success leaves it empty and a failure leaves only its own
    // message.
    self->error.clear();
    json root;
    // Declared after root, so the tree is emptied before root itself is destroyed.
    const Dismantle emptied{root};
    // A length of zero or below is parsed as empty text, which fails as invalid JSON.
    if (!parse(text, length > 0 ? static_cast<size_t>(length) : 0, &root)) {
        self->error = "Invalid skeleton JSON.";
        return nullptr;
    }
    // On success the caller owns the returned data. On a read error it is deleted and null is
    // returned with self->error set.
    auto* data = new spSkeletonData;
    try {
        Reader(self, data).read(root);
    } catch (const ReadError& e) {
        self->error = e.what();
        delete data;
        return nullptr;
    } catch (...) {
        delete data; // out of memory: the caller's to report
        throw;
    }
    return data;
}

spSkeletonData* spSkeletonJson_readSkeletonDataFile(spSkeletonJson* self, const char* path)
{
    int length = 0;
    // The file text is freed with spFree when this function returns, whichever path it takes. The
    // parsed tree holds its own copies of the strings.
    char* text = _spUtil_readFileHook(path, &length);
    if (!text) {
        self->error = std::string("Unable to read skeleton file: ") + path;
        return nullptr;
    }
    const std::unique_ptr<char, void (*)(void*)> hold(text, spFree);
    return spSkeletonJson_readSkeletonData(self, text, length);
}

spAttachmentName* spAttachmentName_create(const char* name)
{
    // Both the entry and its copied name are allocated with spMalloc and spStrdup, and are
    // released with spFree in spAttachmentNames_dispose.
    auto* n = static_cast<spAttachmentName*>(spMalloc(sizeof(spAttachmentName)));
    n->name = spStrdup(name);
    return n;
}

namespace {

// Collects the attachment keys of every skin's slots in file order (the
// parsed tree does not keep member order). Depth 1 is the root object,
// 2 "skins", 3 a skin, 4 a slot, 5 an attachment.
class NameCollector : public nlohmann::json_sax<json>
{
public:
    // Keys in file order, duplicates kept. A bounding box's key is left out, while any other
    // attachment object and any plain value in an attachment's place is listed.
    std::vector<std::string> names;
    // Set when the root has a "skins" key, whatever that key's value is.
    bool sawSkins = false;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& v) override
    {
        // Records the attachment's "type" only when the string is a direct member of the
        // attachment object.
        if (inSkins_ && depth_ == 5 && key_ == "type")
            attachmentType_ = v;
        return value();
    }

    bool start_object(std::size_t) override
    {
        ++depth_;
        // Only an object opened under the root key "skins" counts as the skins object; an array
        // there leaves inSkins_ false.
        if (depth_ == 2 && rootKey_ == "skins")
            inSkins_ = true;
        // Each attachment object starts with no type, so an earlier attachment's type does not
        // carry over.
        if (inSkins_ && depth_ == 5)
            attachmentType_.clear();
        return true;
    }

    bool key(string_t& k) override
    {
        // key_ is the latest key at any depth; string() relies on it being the key of the value
        // just read.
        key_ = k;
        if (depth_ == 1) {
            rootKey_ = k;
            if (k == "skins")
                sawSkins = true;
        }
        // At depth 4 inside skins, the key names an attachment within a slot.
        if (inSkins_ && depth_ == 4)
            attachmentKey_ = k;
        return true;
    }

    bool end_object() override
    {
        // Closing an attachment object lists its key unless its type was "boundingbox", which
        // matches the types readAttachment reads as attachments.
        if (inSkins_ && depth_ == 5 && attachmentType_ != "boundingbox")
            names.push_back(attachmentKey_);
        // Leaving the skins object stops collection, so later root members are not searched.
        if (depth_ == 2)
            inSkins_ = false;
        --depth_;
        return true;
    }

    bool start_array(std::size_t) override
    {
        // Arrays count toward depth, so values inside an array in an attachment's place sit at
        // depth 5 and are not listed.
        ++depth_;
        return true;
    }

    bool end_array() override
    {
        --depth_;
        return true;
    }

    // Returning false stops the parse, and sax_parse then returns false.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A plain value in an attachment's place is an attachment without type.
    bool value()
    {
        // Only depth 4 inside skins is an attachment's place, as in {"slot": {"att": 5}}.
        if (inSkins_ && depth_ == 4)
            names.push_back(attachmentKey_);
        return true;
    }

    // 0 outside every container; 1 inside the root object.
    int depth_ = 0;
    bool inSkins_ = false;
    std::string rootKey_, key_, attachmentKey_, attachmentType_;
};

} // namespace

spAttachmentNames* spAttachmentNames_createFromText(const char* text, int length, int* code)
{
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    NameCollector collector;
    // Code 2 covers null text, nesting past kMaxDepth, and text that is not JSON; a length of zero
    // or below is parsed as empty text and lands here.
    if (!text || jsonNestsDeeperThan(text, n, kMaxDepth) || !json::sax_parse(text, text + n, &collector)) {
        *code = 2;
        return nullptr;
    }
    // Code 3 is valid JSON without a "skins" key; code 0 is success.
    if (!collector.sawSkins) {
        *code = 3;
        return nullptr;
    }
    const std::vector<std::string>& keys = collector.names;
    // The list and its array are allocated with spMalloc and released by
    // spAttachmentNames_dispose.
    auto* list = static_cast<spAttachmentNames*>(spMalloc(sizeof(spAttachmentNames)));
    list->count = static_cast<int>(keys.size());
    list->names = static_cast<spAttachmentName**>(spMalloc(keys.size() * sizeof(spAttachmentName*)));
    for (size_t i = 0; i < keys.size(); ++i)
        list->names[i] = spAttachmentName_create(keys[i].c_str());
    *code = 0;
    return list;
}

spAttachmentNames* spAttachmentNames_createFromFile(const char* path, int* code)
{
    int length = 0;
    // Code 1 means the file could not be read; otherwise the codes come from
    // spAttachmentNames_createFromText.
    char* text = _spUtil_readFileHook(path, &length);
    if (!text) {
        *code = 1;
        return nullptr;
    }
    // The file text is freed with spFree when this function returns.
    const std::unique_ptr<char, void (*)(void*)> hold(text, spFree);
    return spAttachmentNames_createFromText(text, length, code);
}

void spAttachmentNames_dispose(spAttachmentNames* names)
{
    // A null list is accepted and ignored.
    if (!names)
        return;
    for (int i = 0; i < names->count; ++i) {
        // Each entry's copied name is freed before the entry itself, then the pointer array, then
        // the list.
        spFree(names->names[i]->name);
        spFree(names->names[i]);
    }
    spFree(names->names);
    spFree(names);
}
