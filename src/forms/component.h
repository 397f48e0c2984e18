// TObject and TComponent: the ownership tree of the form layer.
//
// A component created with an owner belongs to it: the owner destroys it when
// the owner itself is destroyed (last created first). Creating one with `new`
// and an owner is therefore the whole story, as in
//     options_dialog = new Toptions(this, button_pressed_interval);
// A component destroyed earlier (for example because its own constructor threw)
// takes itself out of its owner's list first, so nothing is deleted twice.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(index).get(); }

    // The owned component with this name, or null.
    TComponent* FindComponent(const std::string& name) const;

    // Destroys every owned component, the last created first.
    void DestroyComponents();

protected:
    void SetName(std::string name) { name_ = std::move(name); }

private:
    void release(TComponent* component);

    TComponent* owner_;
    std::string name_;
    std::vector<std::unique_ptr<TComponent>> components_;
};
