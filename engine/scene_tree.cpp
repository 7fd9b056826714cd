// Scene tree building and the traversal stack.
#include "engine/scene.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

const float kIdentityMatrix[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                   0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
const float kZeroNodeMatrices[32] = {};

namespace {
// A stored pair is the inverse then the normal matrix, 32 floats in a row.
constexpr size_t kMatrixBytes = 16 * sizeof(float);
constexpr size_t kPairBytes = 2 * kMatrixBytes;
}

// Reads all 32 floats behind m, so every key must point at a full pair; hashing raw bytes matches
// Same, so 0.0f and -0.0f count as different pairs.
size_t CMatrixStore::Hash::operator()(const float* m) const
{
    // FNV-1a over the bytes: equal bytes, equal hash.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(m);
    size_t h = 14695981039346656037ull;
    for (size_t i = 0; i < kPairBytes; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

bool CMatrixStore::Same::operator()(const float* a, const float* b) const
{
    return std::memcmp(a, b, kPairBytes) == 0;
}

// Keeps one copy per distinct (inverse, normal) pair, so equal pairs share a pointer; slots are
// never moved or freed here.
const float* CMatrixStore::intern(const float* inverse, const float* normal)
{
    if (recent && std::memcmp(recent, inverse, kMatrixBytes) == 0 &&
        std::memcmp(recent + 16, normal, kMatrixBytes) == 0)
        return recent;
    // The two matrices need not be adjacent, so they are packed into a stack pair that serves as
    // the lookup key.
    float pair[32];
    std::memcpy(pair, inverse, kMatrixBytes);
    std::memcpy(pair + 16, normal, kMatrixBytes);
    auto found = slots.find(pair);
    if (found != slots.end())
        return recent = *found;
    // Slot count sits in block count / kBlockSlots at offset 32 * (count % kBlockSlots); a
    // multiple of kBlockSlots means the last block is full or absent. Blocks never move, so stored
    // pointers stay valid.
    if (count % kBlockSlots == 0)
        blocks.emplace_back(new float[32 * kBlockSlots]);
    float* fresh = blocks.back().get() + 32 * (count % kBlockSlots);
    std::memcpy(fresh, pair, kPairBytes);
    slots.insert(fresh);
    ++count;
    return recent = fresh;
}

namespace {
// Per thread: each thread sees only the arena its own CSceneArenaScope installed.
thread_local CSceneArena* currentArena = nullptr;
// Past the allocator's largest mapping threshold, so that the blocks of a
// large scene are mapped on their own and go back to the system when freed.
constexpr size_t kLargestBlock = size_t{64} << 20;
}  // namespace

// nextBlock is kept, so the next block is as large as growth had reached.
void CSceneArena::Pool::release()
{
    for (const Block& b : blocks)
        delete[] b.begin;
    blocks.clear();
    at = nullptr;
    left = 0;
}

void* CSceneArena::Pool::take(size_t bytes, size_t align)
{
    // Padding up to the next multiple of align, which must be nonzero: at ending in ...3 with
    // align 8 gives (8 - 3) % 8 = 5.
    size_t pad = (align - reinterpret_cast<uintptr_t>(at) % align) % align;
    if (!at || pad + bytes > left) {
        // bytes + align always fits after padding, since pad is below align; the rest of the old
        // block is abandoned. Sizes double per block up to kLargestBlock.
        const size_t size = std::max(nextBlock, bytes + align);
        nextBlock = std::min(2 * nextBlock, kLargestBlock);
        char* block = new char[size];
        const Block b{block, block + size};
        // Sorted by start so holds can binary-search; std::less orders pointers into unrelated
        // arrays, which the built-in < does not.
        blocks.insert(std::upper_bound(blocks.begin(), blocks.end(), b,
                                       [](const Block& x, const Block& y) {
                                           return std::less<const char*>()(x.begin, y.begin);
                                       }),
                      b);
        at = block;
        left = size;
        pad = (align - reinterpret_cast<uintptr_t>(at) % align) % align;
    }
    void* p = at + pad;
    at += pad + bytes;
    left -= pad + bytes;
    return p;
}

// upper_bound finds the first block starting after p, so only the block before it can hold p;
// blocks never overlap.
bool CSceneArena::Pool::holds(const void* p) const
{
    const char* c = static_cast<const char*>(p);
    const std::less<const char*> before;
    auto it = std::upper_bound(blocks.begin(), blocks.end(), c,
                               [&](const char* x, const Block& b) { return before(x, b.begin); });
    if (it == blocks.begin())
        return false;
    --it;
    return before(c, it->end);
}

CSceneArena* CSceneArena::current()
{
    return currentArena;
}

// Saves the previous arena so scopes nest; they must end in reverse order.
CSceneArenaScope::CSceneArenaScope(CSceneArena& arena) : previous(currentArena)
{
    currentArena = &arena;
}

CSceneArenaScope::~CSceneArenaScope()
{
    currentArena = previous;
}

namespace {
void makeIdentity(SPlacement& p)
{
    matIdentity(p.forward);
    matIdentity(p.inverse);
    matIdentity(p.normal);
}
}  // namespace

// Created on first write with identity forward, inverse and normal matrices; later calls return
// the same placement.
SPlacement& writablePlacement(std::unique_ptr<SPlacement>& p)
{
    if (!p) {
        p.reset(new SPlacement);
        makeIdentity(*p);
    }
    return *p;
}

SNodeExtra& SObj::writableExtra()
{
    if (!extra) {
        extra.reset(new SNodeExtra);
        makeIdentity(extra->local);
    }
    return *extra;
}

// Never null: an object without an entry gets a shared all-zero matrix, not identity.
const float* CObjectList::nodeForward(const objct* object) const
{
    static const float kZero[16] = {};
    auto found = nodeForwards.find(object);
    return found != nodeForwards.end() ? found->second.get() : kZero;
}

float* CObjectList::writableNodeForward(const objct* object)
{
    // operator[] adds an empty entry on first use; the new floats are zeroed, and the heap pointer
    // survives later map insertions.
    std::unique_ptr<float[]>& room = nodeForwards[object];
    if (!room) room.reset(new float[16]());
    return room.get();
}

CObjectList::CObjectList()
    : root(nullptr), current(nullptr), nextObjectId(0), bboxCounter(0),
      staticTransforms(0), walkIndex(nullptr)
{
    // Filled by the caller before it switches static mode on; identity until
    // then so that nothing reads unset values.
    matIdentity(staticForward);
    matIdentity(staticNormal);
    matIdentity(staticInverse);
}

// New nodes start as identity with an invalid cache and become current. Children go to the front
// of the parent's list: opening A then B under the root leaves root->firstChild = B and
// B->nextSibling = A.
SObj* CObjectList::mOpenNode()
{
    SObj* node = makeSceneRecord<SObj>();
    node->isIdentity = 1;
    node->cacheValid = 0;
    if (!root) {
        root = node;
    } else {
        // Opening after the root was closed has no current node: hang the
        // node under the root rather than dereference null.
        SObj* parent = current ? current : root;
        node->nextSibling = parent->firstChild;
        node->parent = parent;
        parent->firstChild = node;
    }
    current = node;
    return node;
}

// Overwrites any earlier object; with no current node the object is dropped.
void CObjectList::mAddObj(objct* object)
{
    if (current)
        current->object = object;
}

void CObjectList::mCloseNode()
{
    if (current)
        current = current->parent;
}

void addSimpleNode(CObjectList& list, objct* object)
{
    list.mOpenNode();
    list.mAddObj(object);
    list.mCloseNode();
}

CStack::CStack() : entries(room), capacity(kInlineEntries), top(0) {}

CStack::~CStack()
{
    if (entries != room)
        delete[] entries;
}

// Frames sit at 1..top and slot 0 is never read, so copying starts at index 1; the inline room is
// never deleted.
void CStack::mGrow()
{
    int grown = top + kGrowBy;
    SFrame* bigger = new SFrame[grown];
    std::memcpy(bigger + 1, entries + 1, sizeof(SFrame) * static_cast<size_t>(top - 1));
    if (entries != room)
        delete[] entries;
    entries = bigger;
    capacity = grown;
}

// On an empty stack this returns null and leaves the buffers untouched; otherwise it copies the
// top frame and drops it.
void* CStack::mPop(float* inverse, float* parentInverse, float* normal, float* parentNormal)
{
    if (top == 0)
        return nullptr;
    const SFrame& e = entries[top];
    std::memcpy(inverse, e.localInverse, sizeof e.localInverse);
    std::memcpy(parentInverse, e.parentInverse, sizeof e.parentInverse);
    std::memcpy(normal, e.localNormal, sizeof e.localNormal);
    std::memcpy(parentNormal, e.parentNormal, sizeof e.parentNormal);
    top--;
    return e.object;
}

// Shares the stack with mPop, so each frame is taken by one pop or the other.
void* CStack::mPopObjToWorld(float* forward, float* parentForward)
{
    if (top == 0)
        return nullptr;
    const SFrame& e = entries[top];
    std::memcpy(forward, e.localForward, sizeof e.localForward);
    std::memcpy(parentForward, e.parentForward, sizeof e.parentForward);
    top--;
    return e.object;
}
