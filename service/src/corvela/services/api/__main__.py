import sys

from corvela.services.api.server import main

sys.exit(main())
