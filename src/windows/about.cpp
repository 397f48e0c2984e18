#include "about.h"

#include "about_form.h"

namespace zelk {

Tabout::Tabout()
{
    build(this, about_description);
}

}  // namespace zelk
