export interface StatsScreenProps {
  active: boolean;
}

export function StatsScreen(_props: StatsScreenProps) {
  return null;
}
