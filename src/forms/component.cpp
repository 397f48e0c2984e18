#include "component.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_)
        owner_->components_.emplace_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_)
        owner_->release(this);
}

TComponent* TComponent::FindComponent(const std::string& name) const
{
    for (const auto& c : components_)
        if (c->name_ == name)
            return c.get();
    return nullptr;
}

void TComponent::DestroyComponents()
{
    while (!components_.empty()) {
        // Out of the list before it dies, so that its destructor finds nothing to release.
        std::unique_ptr<TComponent> last = std::move(components_.back());
        components_.pop_back();
        last.reset();
    }
}

void TComponent::release(TComponent* component)
{
    auto it = std::find_if(components_.begin(), components_.end(),
                           [component](const auto& c) { return c.get() == component; });
    if (it != components_.end()) {
        it->release();  // the component is being destroyed by someone else already
        components_.erase(it);
    }
}
