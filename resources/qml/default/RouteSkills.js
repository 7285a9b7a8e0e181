.pragma library

// The skill levels of the partner's service, easiest first: the route
// planner asks for routes with them and a route favourite is stored with
// them, so both say the same word for the same difficulty.
var easy = "easy"
var intermediate = "intermediate"
var expert = "expert"
