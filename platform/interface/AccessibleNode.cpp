/*
 * Appends child nodes, and keeps names for two generations so that one not kept again is dropped.
 */
#include "AccessibleNode.h"

AccessibleNode& AccessibleNode::AddChild(Role role, const std::string& name)
{
	children.emplace_back();
	// This reference points into the vector: adding another sibling may invalidate it, so fill in
	// one child before adding the next.
	AccessibleNode& child = children.back();
	child.role = role;
	child.name = name;
	return child;
}

const std::string* AccessibleNames::Find(const void* part) const
{
	auto now = fNow.find(part);
	if (now != fNow.end())
		return &now->second;
	// Finding a name here does not renew it; without a Keep it is gone after the next Next().
	auto last = fLast.find(part);
	return last != fLast.end() ? &last->second : nullptr;
}

void AccessibleNames::Keep(const void* part, const std::string& name)
{
	fNow[part] = name;
}

void AccessibleNames::Next()
{
	fLast.swap(fNow);
	fNow.clear();
}
