// The base of objects that an owner keeps in an array and deletes through the base.
#pragma once

class CObject
{
public:
    CObject() = default;
    virtual ~CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};
