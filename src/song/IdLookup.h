#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>

// Look-ups by id over lists of owned records whose first field is an int `id`
// (the song's tracks, a chain's insert slots). Both walk from the front and
// take the first match; empty entries are passed over.
namespace id_lookup_detail
{
template <typename Element>
auto* recordOf (Element& element)
{
    if constexpr (std::is_pointer_v<std::remove_cv_t<Element>>)
        return element;
    else
        return element.get();
}
} // namespace id_lookup_detail

// The index of the first element with that id, or -1.
template <typename List>
int trackIndexById (const List& list, int id)
{
    int index = 0;

    for (auto& element : list)
    {
        if (auto* record = id_lookup_detail::recordOf (element); record != nullptr && record->id == id)
            return index;

        ++index;
    }

    return -1;
}

// The first element with that id, or null.
template <typename List>
auto trackById (const List& list, int id) -> decltype (id_lookup_detail::recordOf (*std::begin (list)))
{
    for (auto& element : list)
        if (auto* record = id_lookup_detail::recordOf (element); record != nullptr && record->id == id)
            return record;

    return nullptr;
}
