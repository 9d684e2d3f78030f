// Registries of validated objects: one singly linked list with head and tail per kind.

#include <new>

#include "win/extension.h"

namespace {

// Remembers object addresses in one linked list per kind, so that a handle can be checked for
// membership. Adding appends at the tail; looking up and removing walk from the head and compare
// addresses without reading the object. The registry owns its nodes but not the objects.
struct RegistryNode {
    const void *object;
    RegistryNode *next;
};

struct Registry {
    RegistryNode *head = nullptr;
    RegistryNode *tail = nullptr;
};

Registry registries[5];

Registry *registry_of(int kind) {
    if (kind < 0 || kind > 4 || kind == 1)
        return nullptr;
    return &registries[kind];
}

} // namespace

// Duplicates are not rejected: an object added twice needs two removals before registry_has
// returns 0.
int registry_add(int kind, const void *object) {
    Registry *r = registry_of(kind);
    if (r == nullptr)
        return 0;
    auto *node = new (std::nothrow) RegistryNode{object, nullptr};
    if (node == nullptr) {
        win_seterror(WERR_NEAR_HEAP);
        return 0;
    }
    if (r->tail)
        r->tail->next = node;
    else
        r->head = node;
    r->tail = node;
    return 1;
}

int registry_has(int kind, const void *object) {
    Registry *r = registry_of(kind);
    if (r == nullptr)
        return 0;
    for (RegistryNode *n = r->head; n; n = n->next)
        if (n->object == object)
            return 1;
    return 0;
}

int registry_remove(int kind, const void *object) {
    Registry *r = registry_of(kind);
    if (r == nullptr)
        return 0;
    RegistryNode *prev = nullptr;
    for (RegistryNode *n = r->head; n; prev = n, n = n->next) {
        if (n->object != object)
            continue;
        if (prev)
            prev->next = n->next;
        else
            r->head = n->next;
        // When the only node goes, prev is null and so tail becomes null too, which makes the next
        // addition set head again.
        if (r->tail == n)
            r->tail = prev;
        delete n;
        return 1;
    }
    return 0;
}
