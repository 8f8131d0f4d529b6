#pragma once

#include <cstddef>
#include <functional>
#include <utility>

// The reference to a form that is made the first time it is reached rather than at start: a
// dialog that is not on screen then costs the window's start-up nothing. The application makes
// the form (see TApplication::CreateFormWhenReached); reaching it through -> or as a pointer
// makes it, Made() asks without making it. Until the application has been told how to make it,
// and once the application is gone, it is a null pointer.
template <typename Form> class FormOnDemand {
public:
    FormOnDemand() = default;
    FormOnDemand(const FormOnDemand&) = delete;
    FormOnDemand& operator=(const FormOnDemand&) = delete;

    // Forgets the form and how to make it; the form itself belongs to the application.
    FormOnDemand& operator=(std::nullptr_t)
    {
        form_ = nullptr;
        make_ = nullptr;
        return *this;
    }

    [[nodiscard]] bool Made() const { return form_ != nullptr; }

    // Const, as a pointer's own constness says nothing about the form it points to.
    Form* Get() const
    {
        if (!form_ && make_) {
            // Taken first, so a maker that reaches the form again cannot make a second one;
            // given back when it fails, so the next reach tries again.
            auto make = std::exchange(make_, nullptr);
            try {
                form_ = make();
            } catch (...) {
                make_ = std::move(make);
                throw;
            }
        }
        return form_;
    }
    Form* operator->() const { return Get(); }
    Form& operator*() const { return *Get(); }
    operator Form*() const { return Get(); }

    // For the application: how the form is made when it is first reached, and the form made
    // otherwise (at once, or by the maker).
    void SetMaker(std::function<Form*()> make) { make_ = std::move(make); }
    void SetMade(Form* form) { form_ = form; }

private:
    mutable Form* form_ = nullptr;
    mutable std::function<Form*()> make_;
};
