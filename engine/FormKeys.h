// The keys of the record of stored forms (engine/StoredForms.h): a stored
// copy's key is its path relative to the destination, folded as the file
// system compares names; and the set of folded keys a backup run asks of
// every file it finds unchanged.
#ifndef BRINDLEWOX_ENGINE_FORMKEYS_H
#define BRINDLEWOX_ENGINE_FORMKEYS_H

#include "foundation/Base.h"
#include "foundation/String.h"

#include <string>
#include <vector>

// The key of a source's stored copy: "Files\" followed by its stored path
// under the tree (StoredCopyPath).
CString StoredFormKeyOfSource(const char* source);

// A key as the record compares keys: every letter in upper case, as the file
// system compares names (not only the ASCII ones: "été.txt" and "Été.txt"
// name one file), in UTF-8.
CString FoldedFormKey(const char* key);

// A set of folded keys (FoldedFormKey), for a run's question of every file,
// each with a tag: the hash of the stamp its copy was stored from
// (StampTag), or kAnyStamp. The keys' text lies in one block and an
// open-addressed table points into it, so reading ten thousand keys costs a
// few allocations rather than two for each key, and a question none at all
// (a key of ASCII alone is folded as it is read).
class CFoldedKeySet
{
public:
    // The tag of a key whose stamp is not known: it answers for any.
    static constexpr ULONGLONG kAnyStamp = 0;
    // The tag of a stamp (never kAnyStamp, the empty stamp's too).
    static ULONGLONG StampTag(const char* stamp);

    void Clear();
    size_t Size() const { return m_present; }
    // Adds the key, as a backup run names it (again, when it was removed),
    // with its tag.
    void Add(const char* key, ULONGLONG tag = kAnyStamp);
    // Adds a key folded already (as the record holds it).
    void AddFolded(const char* folded, ULONGLONG tag = kAnyStamp);
    void Remove(const char* key);
    // Whether the key is there with the tag, or with kAnyStamp.
    bool Contains(const char* key, ULONGLONG tag = kAnyStamp) const;

private:
    struct Slot
    {
        ULONGLONG hash = 0;
        size_t offset = 0;
        size_t length = 0;
        ULONGLONG tag = kAnyStamp;
        bool used = false;
        bool present = false; // false once removed: the slot stays for the probes
    };
    // The slot that holds the folded key, or the empty slot where it would go.
    size_t Find(const char* folded, size_t length, ULONGLONG hash) const;
    void Grow();

    std::string m_text;
    std::vector<Slot> m_slots;
    size_t m_used = 0;
    size_t m_present = 0;
};

#endif
