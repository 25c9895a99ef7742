window.dispatchEvent(new Event("corvela:media-toggle"))
